// The probe thread of one serial port: opens the port exclusively, finds the speed at which a
// modem answers "AT\r" (9600, then 115200), switches echo off and numeric errors on,
// identifies the module, reads serial number and SIM card number, and, with a SIM card, the
// signal and operator, then corrects the network mode of a CLM920_NC5. Its record goes to
// gCheckResults whatever happened; the port stays open for the driver to close.
#pragma once

#include <chrono>
#include <string>

#include "check/device_check_record.h"
#include "check/probe_exchange.h"

// How long a probe thread waits for gCheckMutex before it notes the delay and waits on.
constexpr std::chrono::milliseconds CHECK_MUTEX_WAIT{5000};

// The thread body for one device path ("\\.\COM3"). Always returns 0.
int ProbePort(const std::string& devicePath);

// The network mode of a CLM920_NC5 ("AT^MODECONFIG?\r"); other kinds are left untouched.
void QueryModeConfig(DeviceCheckRecord& record, CProbeLine& line);
// The operator value of "AT+COPS?\r", quotes kept.
void QueryOperator(DeviceCheckRecord& record, CProbeLine& line);
// The mode command a CLM920_NC5 with a SIM card needs, or an empty text when none.
std::string ModeConfigCommand(const DeviceCheckRecord& record);
// Writes that command, reading no reply.
void AdjustModeConfig(DeviceCheckRecord& record, CProbeLine& line);

// Appends a copy of the record to gCheckResults while holding gCheckMutex. A wait longer than
// `firstWait` does not drop the record: the thread keeps waiting until the mutex is free.
void AppendCheckRecord(const DeviceCheckRecord& record,
                       std::chrono::milliseconds firstWait = CHECK_MUTEX_WAIT);
