/*
 * Supplies the scenario that --demo loads when no scenario file is given: four modems on COM3 to
 * COM6, each of a different family, with its own speed, identity, signal pair and stored messages.
 */
#include "scenario.h"

namespace modemsim {

// The raw string literal with the JSON delimiter keeps the quotes and the non-ASCII message text
// as written, with no escapes. The entries differ in shape: one long message carries split_ref,
// the COM5 modem has a numeric status, an esn instead of a serial, and a phonebook, one message
// has a coding field, and the COM6 messages omit status.
std::string DemoScenarioText() {
    return R"JSON({
  "modems": [
    {
      "port": "COM3", "family": "MG301", "speed": 115200,
      "iccid": "89860012345678901234", "signal": [23, 99], "serial": "861234567890123",
      "storages": {
        "ME": [
          {"index": 1, "status": "REC READ", "from": "+8613812345678",
           "time": "2024-05-31 17:30:05", "text": "你好，这是一条测试短信。"}
        ],
        "SM": [
          {"index": 1, "status": "REC UNREAD", "from": "10086", "time": "2024-06-01 08:00:00",
           "text": "Your balance is 25.30 yuan."},
          {"index": 2, "status": "REC READ", "from": "+8613900001111", "time": "2024-06-02 09:15:30",
           "split_ref": 42,
           "text": "这是一条很长的短信，用来演示长短信的拼接：第一部分和第二部分会在读取时合并成一条完整的消息，顺序由分段序号决定，而不是存储位置。谢谢使用。"}
        ]
      }
    },
    {
      "port": "COM4", "family": "ME909S", "speed": 9600,
      "iccid": "89860198765432109876", "signal": [18, 99], "serial": "867654321098765",
      "storages": {
        "SM": [
          {"index": 3, "status": "REC READ", "from": "+8613700002222", "coding": "7bit",
           "time": "2024-06-03 12:00:00", "text": "Meeting moved to 3pm"}
        ]
      }
    },
    {
      "port": "COM5", "family": "MC323", "speed": 115200,
      "iccid": "89860311112222333344", "signal": [20, 99], "esn": "8052A1F3",
      "phonebook": [{"index": 1, "number": "351010245580612", "type": 129, "name": "WMSN"}],
      "storages": {
        "ME": [
          {"index": 0, "status": 1, "from": "13312345678", "time": "2024-06-04 18:45:00",
           "text": "CDMA 短信测试"}
        ]
      }
    },
    {
      "port": "COM6", "family": "CLM920", "speed": 115200,
      "iccid": "89860455556666777788", "signal": [26, 99], "serial": "862222333344445",
      "mode_config": 22,
      "storages": {
        "SM": [
          {"index": 1, "from": "+8618600003333", "time": "2024-06-05 07:30:00", "text": "早上好"},
          {"index": 2, "from": "+8618600004444", "time": "2024-06-05 07:31:00", "text": "Good morning"}
        ]
      }
    }
  ]
})JSON";
}

}  // namespace modemsim
