/*
 * Keeps each port's phone book as a map from entry index to entry. Open loads the books once from
 * a JSON state file, and Save writes them back whole after every Put or Erase. The file holds one
 * member per port, each a list of {index, number, type, name} objects. Open must run first because
 * it sets the path Save writes to. Seed then fills only the ports the file did not mention, so
 * entries changed in an earlier run win over the scenario's.
 */
#include "phonebook_store.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace modemsim {

bool CPhonebookStore::Open(const std::string& path, std::string& error) {
    m_path = path;
    // An empty path also makes Save do nothing, so the books live only in memory.
    if (path.empty()) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;  // a first run: the file appears with the first write
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file counts as no state rather than as bad JSON.
    if (text.str().empty()) return true;
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream stream(text.str());
    if (!Json::parseFromStream(builder, stream, &root, &errors) || !root.isObject()) {
        error = "state file " + path + " is not a JSON object";
        return false;
    }
    // Every port member gets a book even when its list is empty or not a list, so Seed later
    // leaves that port as it is instead of filling it.
    for (const auto& port : root.getMemberNames()) {
        const Json::Value& list = root[port];
        auto& book = m_books[port];
        for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
            const Json::Value& e = list[i];
            // Entries that are not objects or lack a whole-number index are skipped without error.
            // When an index repeats, the last entry read is kept.
            if (!e.isObject() || !e["index"].isInt()) continue;
            PhonebookEntry entry;
            entry.index = e["index"].asInt();
            // Missing fields default to an empty number and name and to type 129.
            entry.number = e.get("number", "").asString();
            entry.type = e.get("type", 129).asInt();
            entry.name = e.get("name", "").asString();
            book[entry.index] = entry;
        }
    }
    return true;
}

void CPhonebookStore::Seed(const std::string& port, const std::vector<PhonebookEntry>& entries) {
    // Any existing book, even an empty one, stops the seed.
    if (m_books.count(port) != 0) return;
    auto& book = m_books[port];
    for (const auto& e : entries) book[e.index] = e;
}

const PhonebookEntry* CPhonebookStore::Find(const std::string& port, int index) const {
    const auto book = m_books.find(port);
    if (book == m_books.end()) return nullptr;
    const auto entry = book->second.find(index);
    // The pointer stays valid until that index is erased. A Put to the same index overwrites the
    // entry it points to.
    return entry == book->second.end() ? nullptr : &entry->second;
}

void CPhonebookStore::Put(const std::string& port, const PhonebookEntry& entry) {
    m_books[port][entry.index] = entry;
    Save();
}

void CPhonebookStore::Erase(const std::string& port, int index) {
    // On an unknown port this creates an empty book, which then also stops Seed from filling that
    // port.
    m_books[port].erase(index);
    Save();
}

int CPhonebookStore::Count(const std::string& port) const {
    const auto book = m_books.find(port);
    return book == m_books.end() ? 0 : static_cast<int>(book->second.size());
}

void CPhonebookStore::Save() const {
    if (m_path.empty()) return;
    Json::Value root(Json::objectValue);
    for (const auto& book : m_books) {
        Json::Value list(Json::arrayValue);
        for (const auto& item : book.second) {
            Json::Value e;
            e["index"] = item.second.index;
            e["number"] = item.second.number;
            e["type"] = item.second.type;
            e["name"] = item.second.name;
            list.append(e);
        }
        root[book.first] = list;
    }
    // Writing to a side file and renaming it over the state file means a reader sees either the
    // old content or the new, never a half-written file.
    const std::string temp = m_path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << root.toStyledString();
    }
    std::rename(temp.c_str(), m_path.c_str());
}

}  // namespace modemsim
