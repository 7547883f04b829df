// The probe of one serial port, run on a thread of its own: opens the port exclusively, finds
// the speed at which a modem answers "AT\r" (9600, then 115200), switches echo off and
// numeric errors on, identifies the module, reads serial number and SIM card number, and,
// with a SIM card, the signal and operator, then corrects the network mode of a CLM920_NC5.
// It returns its record whatever happened; the port stays open for the check to close.
#pragma once

#include <cstdint>
#include <string>

#include "records/check_record.h"
#include "check/probe_exchange.h"

// The probe of one device path ("\\.\COM3"). A port that another VLCheck holds is waited
// for up to `portWaitMs`.
DeviceCheckRecord ProbePort(const std::string& devicePath, uint32_t portWaitMs);

// The network mode of a CLM920_NC5 ("AT^MODECONFIG?\r"); other kinds are left untouched.
void QueryModeConfig(DeviceCheckRecord& record, CProbeLine& line);
// The operator value of "AT+COPS?\r", quotes kept.
void QueryOperator(DeviceCheckRecord& record, CProbeLine& line);
// The mode command a CLM920_NC5 with a SIM card needs, or an empty text when none.
std::string ModeConfigCommand(const DeviceCheckRecord& record);
// Writes that command, reading no reply.
void AdjustModeConfig(DeviceCheckRecord& record, CProbeLine& line);
