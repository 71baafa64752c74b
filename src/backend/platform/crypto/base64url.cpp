/*
 * Encodes bytes as unpadded base64url and decodes it back. Encoding packs each three bytes into
 * four 6-bit indices into kAlphabet. Decoding reverses this through a 256-entry table built at
 * compile time from the same alphabet, so the two directions cannot disagree.
 */
#include "platform/crypto/base64url.hpp"

#include <array>
#include <cstdint>

namespace platform::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    // Every byte outside the alphabet keeps -1, which the decoder rejects; that includes '='.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64URLEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and two give three, with no padding; 4 bytes make 4 +
    // 2 = 6 characters, matching the reserve of (16 + 2) / 3.
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = at(i) << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
    } else if (rest == 2) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
    }
    return out;
}

Result<std::string> Base64URLDecode(std::string_view text) {
    if (text.size() % 4 == 1) return Fail("illegal base64 data: length " + std::to_string(text.size()));
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        if (v < 0) return Fail("illegal base64 data at input byte " + std::to_string(i));
        buffer = buffer << 6 | static_cast<uint32_t>(v);
        bits += 6;
        // Each character adds 6 bits, and a byte is emitted once 8 are held; low bits left after
        // the last character are dropped. Example: "QQ" gives 010000 010000, one byte 0x41 with 4
        // bits unused.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    return out;
}

}  // namespace platform::crypto
