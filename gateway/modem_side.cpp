// The modem side as it stands: no workers yet, so queued messages wait in the store.
#include "gateway/modem_side.h"

namespace {

class CWaitingModemSide : public CModemSide {
  public:
    bool Start(std::string&) override { return true; }
    void MessagesQueued() override {}
    void Stop() override {}
};

}  // namespace

std::unique_ptr<CModemSide> MakeModemSide(CMessageStore&, const ServeOptions&, CGatewayLog&) {
    return std::unique_ptr<CModemSide>(new CWaitingModemSide);
}
