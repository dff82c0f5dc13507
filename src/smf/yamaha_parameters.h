// The Yamaha parameter-change events C0-CF of an RCP track: the group byte
// of the parameter-change message each one sends.
#pragma once

namespace sqrp::smf {

// The group byte of the event `code`, or -1 for one that is sent otherwise
// (C5, C6, CA, CB) or not at all (C4).
constexpr int yamaha_group(int code) {
  switch (code) {
    case 0xC0: return 0x08;
    case 0xC1: return 0x00;
    case 0xC2: return 0x04;
    case 0xC3: return 0x11;
    case 0xC7: return 0x12;
    case 0xC8: return 0x13;
    case 0xC9: return 0x10;
    case 0xCC: return 0x1B;
    case 0xCD: return 0x18;
    case 0xCE: return 0x19;
    case 0xCF: return 0x1A;
    default: return -1;
  }
}

}  // namespace sqrp::smf
