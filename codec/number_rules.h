// Destination number rules: what a destination may look like, does a number carry a country
// code (mainland China 86, Hong Kong 852, Macau 853), and how is it written without the
// international call prefix "00".
#pragma once

#include <cstdint>
#include <string>

// A destination as the program takes one from a person, a script or a client: an optional
// leading "+" and decimal digits, 5 to 29 characters with the "+". Nothing else reaches a
// modem as a number.
bool IsValidDestination(const std::string& number);

// The rule that decides a number: its place in the ordered list, 1 to 7 (1 "00861|861" and
// ten digits, 2 "1" and ten digits, 3 five digits, 4 Hong Kong with its code, 5 Hong Kong
// without, 6 Macau with its code, 7 Macau without); 0 when no rule matches. A rule without a
// country code gives the same answer as no rule at all, so only this tells such rules apart.
int32_t DestinationRuleOf(const std::string& number);

// True when the first rule that matches the whole number is one with a country code; false
// when it is one without, or when no rule matches. A number written with a leading "+"
// matches no rule and gives false. Numbers reach here as an optional "+" and decimal digits.
bool ClassifyDestination(const std::string& number);

// With `hasCountryCode` set (the result of ClassifyDestination), a number longer than two
// characters that begins with "00" loses those two characters; any other number is returned
// unchanged.
std::string StripInternationalPrefix(const std::string& number, bool hasCountryCode);

// True when a number a message was sent to and the number a status report gives for it name
// the same subscriber, however each is written: with or without "+", the international prefix
// "00", a national trunk "0" or a country code (at most four digits more on one side, the rest
// the same). "13800138000" and "+8613800138000" are the same; a number without digits is
// nobody's.
bool SameSubscriber(const std::string& dialled, const std::string& reported);
