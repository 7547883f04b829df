// The names of the message and modem states.
#include "store/store_types.h"

namespace {

// Indexed by the enum's value, so this order must match MESSAGE_STATE_t; these names are the texts
// the database and the API use.
constexpr const char* MESSAGE_STATE_NAMES[MESSAGE_STATE_COUNT] = {"queued", "sending", "sent",
                                                                  "failed", "unknown"};
constexpr const char* MODEM_STATE_NAMES[MODEM_STATE_COUNT] = {"ready", "busy",   "blocked",
                                                              "gone",  "no_sim", "not_modem"};

// Linear search over the table; the index of the first matching name becomes the state, so the
// table order alone defines the mapping. When nothing matches, `state` is left as it was.
template <typename State, int32_t COUNT>
bool ParseName(const char* const (&names)[COUNT], const std::string& text, State& state) {
    for (int32_t i = 0; i < COUNT; ++i) {
        if (text == names[i]) {
            state = static_cast<State>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* MessageStateName(MESSAGE_STATE_t state) {
    const int32_t index = static_cast<int32_t>(state);
    // Any value outside 0 to COUNT-1 yields an empty string instead of reading past the array.
    return index >= 0 && index < MESSAGE_STATE_COUNT ? MESSAGE_STATE_NAMES[index] : "";
}

const char* ModemStateName(MODEM_STATE_t state) {
    const int32_t index = static_cast<int32_t>(state);
    return index >= 0 && index < MODEM_STATE_COUNT ? MODEM_STATE_NAMES[index] : "";
}

bool ParseMessageState(const std::string& text, MESSAGE_STATE_t& state) {
    return ParseName<MESSAGE_STATE_t, MESSAGE_STATE_COUNT>(MESSAGE_STATE_NAMES, text, state);
}

bool ParseModemState(const std::string& text, MODEM_STATE_t& state) {
    return ParseName<MODEM_STATE_t, MODEM_STATE_COUNT>(MODEM_STATE_NAMES, text, state);
}

bool ParseDeliveryOutcome(const std::string& text, DELIVERY_OUTCOME_t& outcome) {
    // Compares against DeliveryOutcomeName of each of the three outcomes, so the names live in one
    // place: text equal to DeliveryOutcomeName(DELIVERY_FAILED) gives DELIVERY_FAILED.
    for (DELIVERY_OUTCOME_t known : {DELIVERY_DELIVERED, DELIVERY_PENDING, DELIVERY_FAILED}) {
        if (text == DeliveryOutcomeName(known)) {
            outcome = known;
            return true;
        }
    }
    return false;
}
