"""Stands in for adduser, getent and systemctl when check_packages.py runs the Debian package's
maintainer scripts, so that they change nothing on this machine: users and groups live in a
JSON file, and systemctl only writes down what it was asked.

    fake_system.py COMMAND ARGUMENT...      (the state file is $FAKE_SYSTEM_STATE)

The state: {"users": {name: {"system": bool, "group": primary, "groups": [...], "home": ...}},
"groups": [names], "systemctl": [[arguments], ...]}. adduser refuses what Debian's adduser
refuses: an unknown option, a --group whose group exists already, a missing group or user.
"""

import json
import os
import sys

ADDUSER_VALUES = {"--home", "--gecos", "--comment", "--ingroup", "--shell", "--uid", "--gid"}
ADDUSER_FLAGS = {"--system", "--group", "--quiet", "--no-create-home", "--disabled-password",
                 "--disabled-login"}


def adduser(state, args):
    options = {}
    names = []
    i = 0
    while i < len(args):
        if args[i] in ADDUSER_VALUES and i + 1 < len(args):
            options[args[i]] = args[i + 1]
            i += 2
            continue
        if args[i] in ADDUSER_FLAGS:
            options[args[i]] = True
        elif args[i].startswith("-"):
            print("adduser: unknown option %s" % args[i], file=sys.stderr)
            return 1
        else:
            names.append(args[i])
        i += 1
    users, groups = state["users"], state["groups"]
    if len(names) == 2 and "--system" not in options:  # adduser USER GROUP
        user, group = names
        if user not in users or group not in groups:
            print("adduser: no user %s or no group %s" % (user, group), file=sys.stderr)
            return 1
        if group not in users[user]["groups"]:
            users[user]["groups"].append(group)
        return 0
    if len(names) != 1 or "--system" not in options:
        print("adduser: not a form this stand-in knows: %r" % args, file=sys.stderr)
        return 1
    name = names[0]
    if name in users:  # a system user of that name: a warning, and success
        return 0 if users[name]["system"] else 1
    if "--group" in options:
        if name in groups:
            print("adduser: the group %s already exists" % name, file=sys.stderr)
            return 1
        groups.append(name)
        primary = name
    elif "--ingroup" in options:
        primary = options["--ingroup"]
        if primary not in groups:
            print("adduser: no group %s" % primary, file=sys.stderr)
            return 1
    else:
        primary = "nogroup"
    users[name] = {"system": True, "group": primary, "groups": [],
                   "home": options.get("--home", "/home/" + name)}
    return 0


def getent(state, args):
    if len(args) != 2 or args[0] not in ("passwd", "group"):
        return 1
    return 0 if args[1] in (state["users"] if args[0] == "passwd" else state["groups"]) else 2


def systemctl(state, args):
    state["systemctl"].append(args)
    return 0


def main():
    path = os.environ["FAKE_SYSTEM_STATE"]
    with open(path, encoding="utf-8") as handle:
        state = json.load(handle)
    command = {"adduser": adduser, "getent": getent, "systemctl": systemctl}[sys.argv[1]]
    code = command(state, sys.argv[2:])
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(state, handle)
    return code


if __name__ == "__main__":
    sys.exit(main())
