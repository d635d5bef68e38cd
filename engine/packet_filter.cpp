// The filter language. In this file, in order:
//   words of the language ........ the field names and their kinds
//   tokens ....................... numbers, IPv4/IPv6 addresses, words, operators (tokenize)
//   parser ....................... compiles the tokens into a flat jump list, without recursion
//   simple choices ............... classify: the six filters the top bar offers
//   evaluation ................... decodes a packet once (PacketFacts) and runs the list (matches)
#include "engine/packet_filter.h"

#include <array>
#include <cstdio>

namespace rivulo {

namespace {

using Field = PacketFilter::Field;
using Compare = PacketFilter::Compare;
using Step = PacketFilter::Step;

// ---------------------------------------------------------------------------
// Words of the language.

struct FieldName {
  // Compared by exact equality with a token's lowered word, so TCP and Tcp find the same entry.
  const char* name;  // lower case
  Field field;
};

// Searched linearly by parseValue, so an entry's place has no meaning; "true" and "false" both map
// to Field::Constant and take their value (1 or 0) from the word itself.
constexpr std::array<FieldName, 36> kFieldNames{{
    {"inbound", Field::Inbound},
    {"outbound", Field::Outbound},
    {"loopback", Field::Loopback},
    {"ip", Field::Ip},
    {"ipv6", Field::Ipv6},
    {"icmp", Field::Icmp},
    {"icmpv6", Field::Icmpv6},
    {"tcp", Field::Tcp},
    {"udp", Field::Udp},
    {"ip.srcaddr", Field::IpSrcAddr},
    {"ip.dstaddr", Field::IpDstAddr},
    {"ip.protocol", Field::IpProtocol},
    {"ip.ttl", Field::IpTtl},
    {"ip.length", Field::IpLength},
    {"ipv6.srcaddr", Field::Ipv6SrcAddr},
    {"ipv6.dstaddr", Field::Ipv6DstAddr},
    {"ipv6.nexthdr", Field::Ipv6NextHdr},
    {"ipv6.hoplimit", Field::Ipv6HopLimit},
    {"icmp.type", Field::IcmpType},
    {"icmp.code", Field::IcmpCode},
    {"icmpv6.type", Field::Icmpv6Type},
    {"icmpv6.code", Field::Icmpv6Code},
    {"tcp.srcport", Field::TcpSrcPort},
    {"tcp.dstport", Field::TcpDstPort},
    {"tcp.syn", Field::TcpSyn},
    {"tcp.ack", Field::TcpAck},
    {"tcp.fin", Field::TcpFin},
    {"tcp.rst", Field::TcpRst},
    {"tcp.psh", Field::TcpPsh},
    {"tcp.urg", Field::TcpUrg},
    {"tcp.payloadlength", Field::TcpPayloadLength},
    {"udp.srcport", Field::UdpSrcPort},
    {"udp.dstport", Field::UdpDstPort},
    {"udp.payloadlength", Field::UdpPayloadLength},
    // Constants spelled as words.
    {"true", Field::Constant},
    {"false", Field::Constant},
}};

// ASCII-only case folding, independent of the C locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed isHexDigit; 'a' to 'f' in either case give 10 to 15.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}
// '.' and ':' count as word characters so that field names like ip.srcaddr and whole IPv4 or IPv6
// addresses come out as one run.
bool isWordChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == ':';
}

// ---------------------------------------------------------------------------
// Tokens.

struct Token {
  // An Error token takes the place of End at the end of the list and carries its message in
  // `word`.
  enum class Kind : uint8_t { End, Error, Word, Value, LeftParen, RightParen, And, Or, Not, Compare };
  Kind kind = Kind::End;
  size_t position = 1;   // 1-based
  std::string word;      // lower case, for Word; the message, for Error
  std::string spelling;  // as typed, for Word
  FilterValue value;     // for Value
  Compare compare = Compare::NonZero;
};

// Accepts only decimal digits, up to a value that fits in 128 bits; an empty run fails.
bool parseDecimal(std::string_view text, FilterValue& out) {
  if (text.empty()) return false;
  __extension__ using U128 = unsigned __int128;
  U128 value = 0;
  const U128 limit = ~U128{0};
  for (char c : text) {
    if (!isDigit(c)) return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Holds exactly while value * 10 + digit stays within the all-ones limit, so the check never
    // lets the multiplication wrap.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Splits the 128-bit result into FilterValue's two 64-bit halves.
  out.high = static_cast<uint64_t>(value >> 64);
  out.low = static_cast<uint64_t>(value);
  return true;
}

// `digits` comes without the "0x"; 32 hex digits fill 128 bits, so a longer run is refused rather
// than cut.
bool parseHex(std::string_view digits, FilterValue& out) {
  if (digits.empty() || digits.size() > 32) return false;
  FilterValue v;
  for (char c : digits) {
    if (!isHexDigit(c)) return false;
    // Shifts the 128-bit pair left by four bits, carrying the top nibble of low into high, then
    // adds the new digit at the bottom.
    v.high = (v.high << 4) | (v.low >> 60);
    v.low = (v.low << 4) | static_cast<uint64_t>(hexValue(c));
  }
  out = v;
  return true;
}

bool parseIpv4(std::string_view text, uint32_t& out) {
  uint32_t address = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    uint32_t part = 0;
    // The i - start < 3 bound stops after three digits; the check below then refuses a fourth, so
    // "1234.0.0.1" fails instead of splitting into parts.
    while (i < text.size() && isDigit(text[i]) && i - start < 3)
      part = part * 10 + static_cast<uint32_t>(text[i++] - '0');
    if (i == start || part > 255) return false;
    if (i < text.size() && isDigit(text[i])) return false;  // a fourth digit
    // Parts enter most significant first.
    address = (address << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  out = address;
  return true;
}

// Reads colon-hex groups with at most one "::", standing for as many zero groups as are missing,
// and an optional dotted IPv4 tail; "::1" gives high 0 and low 1.
bool parseIpv6(std::string_view text, FilterValue& out) {
  std::array<uint16_t, 8> groups{};
  int count = 0;   // groups written
  int gapAt = -1;  // where "::" stands, in groups
  size_t i = 0;
  // A leading "::" opens the gap before any group; a single leading ':' is malformed.
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    gapAt = 0;
    i = 2;
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  while (i < text.size()) {
    // An embedded IPv4 address may end the text and stands for two groups.
    size_t end = i;
    while (end < text.size() && text[end] != ':') ++end;
    std::string_view piece = text.substr(i, end - i);
    if (piece.find('.') != std::string_view::npos) {
      uint32_t v4 = 0;
      if (end != text.size() || count > 6 || !parseIpv4(piece, v4)) return false;
      groups[count++] = static_cast<uint16_t>(v4 >> 16);
      groups[count++] = static_cast<uint16_t>(v4);
      i = end;
      break;
    }
    // An empty piece comes from three colons in a row; a piece of more than four hex digits, or a
    // ninth group, is refused too.
    if (piece.empty() || piece.size() > 4 || count >= 8) return false;
    uint16_t g = 0;
    for (char c : piece) {
      if (!isHexDigit(c)) return false;
      g = static_cast<uint16_t>((g << 4) | hexValue(c));
    }
    groups[count++] = g;
    i = end;
    if (i == text.size()) break;
    ++i;  // the ':'
    // A colon straight after the separator records the gap at the current group count, so "1::2"
    // gets gapAt 1 with one group on each side.
    if (i < text.size() && text[i] == ':') {
      if (gapAt >= 0) return false;  // a second "::"
      gapAt = count;
      ++i;
    } else if (i == text.size()) {
      return false;  // a trailing single ':'
    }
  }
  std::array<uint16_t, 8> full{};
  if (gapAt >= 0) {
    // The gap must stand for at least one group, so seven written groups is the most it allows.
    if (count > 7) return false;
    const int tail = count - gapAt;
    for (int k = 0; k < gapAt; ++k) full[k] = groups[k];
    // Groups after the gap move to the end of the eight: "1::2" becomes 1,0,0,0,0,0,0,2.
    for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gapAt + k];
  } else {
    if (count != 8) return false;
    full = groups;
  }
  out = {};
  // Groups 0 to 3 form high and 4 to 7 low, each most significant first, so ordered comparisons
  // follow address order.
  for (int k = 0; k < 4; ++k) out.high = (out.high << 16) | full[k];
  for (int k = 4; k < 8; ++k) out.low = (out.low << 16) | full[k];
  return true;
}

// Scans left to right, one token per operator or run of word characters; the list ends with End,
// or with an Error token at the first bad character or malformed value, after which nothing more
// is read.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Positions are stored 1-based, so an error at index 0 reports position 1.
  auto error = [&](size_t at, std::string message) {
    Token t;
    t.kind = Token::Kind::Error;
    t.position = at + 1;
    t.word = std::move(message);
    tokens.push_back(std::move(t));
  };
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    Token t;
    t.position = i + 1;
    if (i >= text.size()) {
      // The End token's position is one past the last character, where a missing operand is
      // reported.
      tokens.push_back(t);  // End
      return tokens;
    }
    const char c = text[i];
    const char n = i + 1 < text.size() ? text[i + 1] : '\0';
    // Pushes a copy of t; `width` is how many characters the operator takes.
    auto simple = [&](Token::Kind kind, size_t width, Compare compare = Compare::NonZero) {
      t.kind = kind;
      t.compare = compare;
      tokens.push_back(t);
      i += width;
    };
    if (c == '(') {
      simple(Token::Kind::LeftParen, 1);
      continue;
    }
    if (c == ')') {
      simple(Token::Kind::RightParen, 1);
      continue;
    }
    if (c == '&' && n == '&') {
      simple(Token::Kind::And, 2);
      continue;
    }
    if (c == '|' && n == '|') {
      simple(Token::Kind::Or, 2);
      continue;
    }
    // Two-character operators are tested before their one-character prefixes, so "!=" is not read
    // as "!" then "=", and likewise for "<=" and ">=".
    if (c == '!' && n == '=') {
      simple(Token::Kind::Compare, 2, Compare::NotEqual);
      continue;
    }
    if (c == '!') {
      simple(Token::Kind::Not, 1);
      continue;
    }
    // "=" and "==" both mean Equal.
    if (c == '=' && n == '=') {
      simple(Token::Kind::Compare, 2, Compare::Equal);
      continue;
    }
    if (c == '=') {
      simple(Token::Kind::Compare, 1, Compare::Equal);
      continue;
    }
    if (c == '<' && n == '=') {
      simple(Token::Kind::Compare, 2, Compare::LessEqual);
      continue;
    }
    if (c == '<') {
      simple(Token::Kind::Compare, 1, Compare::Less);
      continue;
    }
    if (c == '>' && n == '=') {
      simple(Token::Kind::Compare, 2, Compare::GreaterEqual);
      continue;
    }
    if (c == '>') {
      simple(Token::Kind::Compare, 1, Compare::Greater);
      continue;
    }
    // Printable ASCII is quoted as typed; any other byte, such as one of a multi-byte UTF-8
    // character, is shown as hex, and only the first one is reported.
    if (!isWordChar(c)) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7f) {
        error(i, std::string("unexpected character \"") + c + "\"");
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        error(i, std::string("unexpected character ") + hex);
      }
      return tokens;
    }
    size_t end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    // A colon anywhere makes the run an IPv6 address, checked before the first character, so
    // "fe80::1" is a value even though it starts with a letter.
    if (run.find(':') != std::string_view::npos) {
      t.kind = Token::Kind::Value;
      if (!parseIpv6(run, t.value)) {
        error(i, "expected an IPv6 address");
        return tokens;
      }
    } else if (isDigit(run[0])) {
      t.kind = Token::Kind::Value;
      if (run.find('.') != std::string_view::npos) {
        uint32_t v4 = 0;
        if (!parseIpv4(run, v4)) {
          error(i, "expected an IPv4 address (four numbers 0-255 joined by dots)");
          return tokens;
        }
        t.value = {0, v4};
      } else if (run.size() >= 2 && run[0] == '0' && (run[1] == 'x' || run[1] == 'X')) {
        if (!parseHex(run.substr(2), t.value)) {
          error(i, "expected a hexadecimal number of at most 32 digits");
          return tokens;
        }
      } else if (!parseDecimal(run, t.value)) {
        // Tells a decimal too large for 128 bits from a run mixing digits and letters such as
        // "80a".
        bool digitsOnly = true;
        for (char d : run) digitsOnly = digitsOnly && isDigit(d);
        error(i, digitsOnly ? "number too large" : "expected a number");
        return tokens;
      }
    } else {
      // Operator words are found case-insensitively; everything else stays a Word looked up by the
      // parser, which reports an unknown field with its spelling as typed.
      std::string word(run);
      for (char& w : word) w = lower(w);
      if (word == "and")
        t.kind = Token::Kind::And;
      else if (word == "or")
        t.kind = Token::Kind::Or;
      else if (word == "not")
        t.kind = Token::Kind::Not;
      else
        t.kind = Token::Kind::Word;
      t.word = std::move(word);
      t.spelling = std::string(run);
    }
    tokens.push_back(std::move(t));
    i = end;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Parser: emits the program while it descends, so "a or b or c ..." of any
// length needs no recursion; only parentheses and "not" nest, and they are
// bounded so that no text can exhaust the stack.

class FilterParser {
 public:
  // The tokens must end with End or Error, as tokenize leaves them; the parser writes straight
  // into the filter's program and flags.
  FilterParser(std::vector<Token> tokens, PacketFilter& filter) : tokens_(std::move(tokens)), filter_(filter) {}

  // On failure errorPosition and errorText hold the first problem met. A leftover Error token
  // reports its own message, so "tcp $" fails at 5 on the unexpected character rather than with a
  // grammar complaint.
  bool run() {
    if (!parseOr(0)) return false;
    const Token& t = peek();
    if (t.kind == Token::Kind::Error) return fail(t.position, t.word);
    if (t.kind != Token::Kind::End) return fail(t.position, "expected \"and\", \"or\" or the end of the filter");
    return true;
  }

  size_t errorPosition = 0;
  std::string errorText;

 private:
  // Bounds nesting through "not" and "(", the only recursive paths: 64 opening parentheses in a
  // row parse, the 65th fails.
  static constexpr int kMaxDepth = 64;

  const Token& peek() const { return tokens_[next_]; }
  // Never moves past the last token, so peek stays valid once End or an Error token is reached,
  // and further takes keep returning it.
  const Token& take() {
    const Token& t = tokens_[next_];
    if (next_ + 1 < tokens_.size()) ++next_;
    return t;
  }

  bool fail(size_t position, std::string text) {
    errorPosition = position;
    errorText = std::move(text);
    return false;
  }
  // The error token's own message wins over what the grammar expected there.
  bool failAt(const Token& t, const char* expected) {
    if (t.kind == Token::Kind::Error) return fail(t.position, t.word);
    return fail(t.position, expected);
  }

  // Returns the new step's index so patch can fill in its target once the chain's end is known.
  uint32_t emitJump(Step::Kind kind) {
    Step s;
    s.kind = kind;
    filter_.program_.push_back(s);
    return static_cast<uint32_t>(filter_.program_.size() - 1);
  }
  // Points each jump of a finished chain at the step after it, where the result register then
  // holds the chain's value.
  void patch(const std::vector<uint32_t>& jumps) {
    for (uint32_t j : jumps) filter_.program_[j].target = static_cast<uint32_t>(filter_.program_.size());
  }

  // "a or b and c" compiles to Test a, JumpIfTrue to 5, Test b, JumpIfFalse to 5, Test c: and
  // binds tighter than or, and the first true operand of an or skips the rest.
  bool parseOr(int depth) {
    if (!parseAnd(depth)) return false;
    std::vector<uint32_t> jumps;
    while (peek().kind == Token::Kind::Or) {
      take();
      jumps.push_back(emitJump(Step::Kind::JumpIfTrue));
      if (!parseAnd(depth)) return false;
    }
    patch(jumps);
    return true;
  }

  bool parseAnd(int depth) {
    if (!parseUnary(depth)) return false;
    std::vector<uint32_t> jumps;
    while (peek().kind == Token::Kind::And) {
      take();
      // A false operand jumps past the rest of this and chain with the result false. In "(a or b)
      // and c" the JumpIfTrue after a lands on this jump with the result true, so c is still
      // tested.
      jumps.push_back(emitJump(Step::Kind::JumpIfFalse));
      if (!parseUnary(depth)) return false;
    }
    patch(jumps);
    return true;
  }

  bool parseUnary(int depth) {
    const Token& t = peek();
    // Checked before the token is taken, so the error points at the "not" or "(" that goes too
    // deep.
    if (depth >= kMaxDepth && (t.kind == Token::Kind::Not || t.kind == Token::Kind::LeftParen)) {
      return fail(t.position, "the filter is nested too deeply");
    }
    if (t.kind == Token::Kind::Not) {
      take();
      // Not is emitted after its operand and flips the result that operand left.
      if (!parseUnary(depth + 1)) return false;
      Step s;
      s.kind = Step::Kind::Not;
      filter_.program_.push_back(s);
      return true;
    }
    if (t.kind == Token::Kind::LeftParen) {
      take();
      if (!parseOr(depth + 1)) return false;
      const Token& close = peek();
      // Parentheses emit no step; they only change how the jumps group.
      if (close.kind != Token::Kind::RightParen) return failAt(close, "expected \"and\", \"or\" or \")\"");
      take();
      return true;
    }
    return parseTest();
  }

  // Either side of a test may be a constant or a field, so "80 == tcp.dstport" and "tcp.srcport <
  // tcp.dstport" both parse.
  bool parseValue(PacketFilter::Operand& out, const char* expected) {
    const Token& t = peek();
    if (t.kind == Token::Kind::Value) {
      out.field = Field::Constant;
      out.constant = t.value;
      take();
      return true;
    }
    if (t.kind != Token::Kind::Word) return failAt(t, expected);
    for (const FieldName& f : kFieldNames) {
      if (t.word == f.name) {
        out.field = f.field;
        // Only the Constant entries use this: "true" becomes 1 and "false" 0; a real field ignores
        // it.
        out.constant = {0, t.word == "true" ? 1u : 0u};
        // Cleared again by parse if the text fails.
        if (f.field == Field::Loopback) filter_.mentionsLoopback_ = true;
        take();
        return true;
      }
    }
    // The message shows the spelling as typed, not the lowered word.
    return fail(t.position, "unknown field \"" + t.spelling + "\"");
  }

  bool parseTest() {
    Step s;
    s.kind = Step::Kind::Test;
    if (!parseValue(s.left, "expected a field, a number or \"(\"")) return false;
    // Without an operator the test checks its operand for non-zero, so a bare "tcp" means the
    // packet is TCP.
    if (peek().kind == Token::Kind::Compare) {
      s.compare = take().compare;
      if (!parseValue(s.right, "expected a field or a number")) return false;
    }
    filter_.program_.push_back(s);
    return true;
  }

  std::vector<Token> tokens_;
  size_t next_ = 0;
  PacketFilter& filter_;
};

namespace {

// Recognizes the exact token sequences of the top bar's choices, ignoring case and spacing: "TCP"
// counts as Tcp and "ip || ipv6" as IpOrIpv6, while "(tcp)" or "false" give None.
SimpleFilter classify(const std::vector<Token>& tokens) {
  // tokens end with End; compare what stands before it.
  const size_t n = tokens.size() - 1;
  auto word = [&](size_t k, const char* w) { return tokens[k].kind == Token::Kind::Word && tokens[k].word == w; };
  if (n == 1) {
    if (word(0, "true")) return SimpleFilter::True;
    if (word(0, "tcp")) return SimpleFilter::Tcp;
    if (word(0, "udp")) return SimpleFilter::Udp;
    if (word(0, "inbound")) return SimpleFilter::Inbound;
    if (word(0, "outbound")) return SimpleFilter::Outbound;
  }
  if (n == 3 && word(0, "ip") && tokens[1].kind == Token::Kind::Or && word(2, "ipv6")) return SimpleFilter::IpOrIpv6;
  return SimpleFilter::None;
}

}  // namespace

// Gives the text that classify maps back to the same choice; None yields the empty string.
const char* simpleFilterText(SimpleFilter choice) {
  switch (choice) {
    case SimpleFilter::True: return "true";
    case SimpleFilter::Tcp: return "tcp";
    case SimpleFilter::Udp: return "udp";
    case SimpleFilter::IpOrIpv6: return "ip or ipv6";
    case SimpleFilter::Inbound: return "inbound";
    case SimpleFilter::Outbound: return "outbound";
    case SimpleFilter::None: break;
  }
  return "";
}

// The default filter holds one step whose left operand is the constant 1, so its program is not
// empty the way a failed parse's is.
PacketFilter::PacketFilter() {
  Step s;
  s.left.field = Field::Constant;
  s.left.constant = {0, 1};
  program_.push_back(s);
}

PacketFilter PacketFilter::parse(std::string_view text) {
  PacketFilter filter;
  // Drops the default step so the program holds only what the text compiles to.
  filter.program_.clear();
  std::vector<Token> tokens = tokenize(text);
  // classify runs before the tokens move into the parser; its answer counts only if the parse
  // succeeds.
  const SimpleFilter choice = classify(tokens);
  FilterParser parser(std::move(tokens), filter);
  // A failed text keeps an empty program, which matches() treats as matching nothing, and every
  // flag set while parsing is reset.
  if (!parser.run()) {
    filter.program_.clear();
    filter.mentionsLoopback_ = false;
    filter.simpleChoice_ = SimpleFilter::None;
    filter.errorPosition_ = parser.errorPosition;
    // The message leads with the 1-based position: "tcp and" gives "at 8: expected a field, a
    // number or \"(\"", pointing just past the text.
    filter.error_ = "at " + std::to_string(parser.errorPosition) + ": " + parser.errorText;
    return filter;
  }
  filter.simpleChoice_ = choice;
  filter.program_.shrink_to_fit();
  return filter;
}

// ---------------------------------------------------------------------------
// Evaluation.

namespace {

// Network byte order: the first byte is the most significant.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t read64(const uint8_t* p) { return (static_cast<uint64_t>(read32(p)) << 32) | read32(p + 4); }

// What one packet carries, found once per packet. Every pointer here has been
// checked against the packet's length for the bytes the fields read.
struct PacketFacts {
  bool outbound = false;
  bool loopback = false;
  uint8_t version = 0;    // 4 or 6 when the IP header is whole, else 0
  uint8_t transport = 0;  // 1, 6, 17 or 58 when that header is whole, else 0
  const uint8_t* ip = nullptr;
  const uint8_t* l4 = nullptr;
  size_t l4Length = 0;  // bytes from l4 to the end of the datagram
};

constexpr uint8_t kIcmp = 1, kTcp = 6, kUdp = 17, kIcmpv6 = 58;

// Accepts a transport header only if the bytes left hold it whole (20 to 60 for TCP by its data
// offset, 8 for the others) and ICMP fits the IP version; otherwise transport stays 0 and that
// protocol's fields read as absent.
void decodeTransport(PacketFacts& f, uint8_t protocol, const uint8_t* l4, size_t length) {
  size_t need = 0;
  switch (protocol) {
    case kTcp:
      if (length < 20) return;
      // The data offset is the high nibble of byte 12, in 32-bit words: 5 gives 20 bytes.
      need = static_cast<size_t>(l4[12] >> 4) * 4;
      if (need < 20 || need > length) return;
      break;
    case kUdp:
    case kIcmp:
    case kIcmpv6: need = 8; break;
    default: return;
  }
  if (length < need) return;
  // ICMP carried by IPv6, or ICMPv6 by IPv4, is left undecoded.
  if ((protocol == kIcmp && f.version != 4) || (protocol == kIcmpv6 && f.version != 6)) return;
  f.transport = protocol;
  f.l4 = l4;
  f.l4Length = length;
}

void decodeIpv4(PacketFacts& f, const uint8_t* p, size_t length) {
  if (length < 20) return;
  const size_t headerLength = static_cast<size_t>(p[0] & 0x0f) * 4;
  const size_t totalLength = read16(p + 2);
  // A total length of 0 marks a segment too large for the field (the kernel's
  // big TCP offload); only the captured length tells its end then.
  if (headerLength < 20 || headerLength > length || (totalLength != 0 && totalLength < headerLength)) return;
  // Version 4 is set once the IP header is whole, even if the transport header is not.
  f.version = 4;
  f.ip = p;
  // A total length beyond what was captured falls back to the captured length, so l4Length counts
  // only bytes present: header 20, total 1500 and 100 captured give 80 transport bytes.
  const size_t end = (totalLength == 0 || totalLength > length) ? length : totalLength;
  // A non-zero fragment offset (the low 13 bits) means this fragment carries no transport header,
  // so its tcp and udp tests fail.
  const bool laterFragment = (read16(p + 6) & 0x1fff) != 0;
  if (!laterFragment) decodeTransport(f, p[9], p + headerLength, end - headerLength);
}

void decodeIpv6(PacketFacts& f, const uint8_t* p, size_t length) {
  // The fixed header is 40 bytes and holds everything read() takes from `ip`.
  if (length < 40) return;
  f.version = 6;
  f.ip = p;
  const size_t payload = read16(p + 4);
  // A zero payload length (jumbogram) leaves only the captured length to go by.
  const size_t end = (payload == 0 || 40 + payload > length) ? length : 40 + payload;
  uint8_t next = p[6];
  size_t offset = 40;
  // Walk the usual extension headers; a bounded number so that a chain of
  // them cannot cost more than a few reads.
  for (int hops = 0; hops < 8; ++hops) {
    // These header kinds give their size in byte 1 as 8-byte units beyond the first 8, so 0 means
    // 8 bytes and 1 means 16; byte 0 names the next header.
    if (next == 0 || next == 43 || next == 60 || next == 135 || next == 139 || next == 140) {
      if (offset + 8 > end) return;
      const size_t size = (static_cast<size_t>(p[offset + 1]) + 1) * 8;
      next = p[offset];
      offset += size;
    } else if (next == 44) {  // fragment
      if (offset + 8 > end) return;
      // Masking off the low three bits leaves the fragment offset; only the first fragment, with
      // offset 0, carries the transport header.
      if ((read16(p + offset + 2) & 0xfff8) != 0) return;  // not the first fragment
      next = p[offset];
      offset += 8;
    } else if (next == 51) {  // authentication header
      if (offset + 8 > end) return;
      // This header counts its length in 4-byte units, minus two, so a value of 4 means 24 bytes.
      const size_t size = (static_cast<size_t>(p[offset + 1]) + 2) * 4;
      next = p[offset];
      offset += size;
    } else {
      break;
    }
    // A header whose stated size runs past the datagram ends decoding with no transport.
    if (offset > end) return;
  }
  // After eight extension headers the walk stops, leaving `next` naming an extension header that
  // decodeTransport does not decode; offset is never past end here, so the subtraction cannot
  // wrap.
  decodeTransport(f, next, p + offset, end - offset);
}

// Returns false when the packet lacks the field (other version or transport, or a header not
// whole); each pointer is read only after the version or transport flag decoded with it is
// checked.
bool read(const PacketFacts& f, const PacketFilter::Operand& o, FilterValue& v) {
  auto flag = [&](bool b) {
    v = {0, b ? 1u : 0u};
    return true;
  };
  auto number = [&](uint64_t n) {
    v = {0, n};
    return true;
  };
  const uint8_t* ip = f.ip;
  const uint8_t* l4 = f.l4;
  const bool v4 = f.version == 4, v6 = f.version == 6;
  const bool tcp = f.transport == kTcp, udp = f.transport == kUdp;
  const bool icmp = f.transport == kIcmp, icmpv6 = f.transport == kIcmpv6;
  switch (o.field) {
    case Field::Constant: v = o.constant; return true;
    case Field::Inbound: return flag(!f.outbound);
    case Field::Outbound: return flag(f.outbound);
    case Field::Loopback: return flag(f.loopback);
    case Field::Ip: return flag(v4);
    case Field::Ipv6: return flag(v6);
    case Field::Icmp: return flag(icmp);
    case Field::Icmpv6: return flag(icmpv6);
    case Field::Tcp: return flag(tcp);
    case Field::Udp: return flag(udp);
    case Field::IpSrcAddr: return v4 && number(read32(ip + 12));
    case Field::IpDstAddr: return v4 && number(read32(ip + 16));
    case Field::IpProtocol: return v4 && number(ip[9]);
    case Field::IpTtl: return v4 && number(ip[8]);
    case Field::IpLength: return v4 && number(read16(ip + 2));
    case Field::Ipv6SrcAddr:
      if (!v6) return false;
      // Bytes 8 to 23 hold the source and 24 to 39 the destination, each split into halves like a
      // parsed IPv6 constant.
      v = {read64(ip + 8), read64(ip + 16)};
      return true;
    case Field::Ipv6DstAddr:
      if (!v6) return false;
      v = {read64(ip + 24), read64(ip + 32)};
      return true;
    case Field::Ipv6NextHdr: return v6 && number(ip[6]);
    case Field::Ipv6HopLimit: return v6 && number(ip[7]);
    case Field::IcmpType: return icmp && number(l4[0]);
    case Field::IcmpCode: return icmp && number(l4[1]);
    case Field::Icmpv6Type: return icmpv6 && number(l4[0]);
    case Field::Icmpv6Code: return icmpv6 && number(l4[1]);
    case Field::TcpSrcPort: return tcp && number(read16(l4));
    case Field::TcpDstPort: return tcp && number(read16(l4 + 2));
    // The flags sit in byte 13, FIN in the lowest bit up to URG in bit 5; each reads as 0 or 1.
    case Field::TcpFin: return tcp && number((l4[13] >> 0) & 1);
    case Field::TcpSyn: return tcp && number((l4[13] >> 1) & 1);
    case Field::TcpRst: return tcp && number((l4[13] >> 2) & 1);
    case Field::TcpPsh: return tcp && number((l4[13] >> 3) & 1);
    case Field::TcpAck: return tcp && number((l4[13] >> 4) & 1);
    case Field::TcpUrg: return tcp && number((l4[13] >> 5) & 1);
    // decodeTransport made sure the data offset is at most l4Length, so this cannot wrap; it
    // counts bytes up to the datagram end found by decoding.
    case Field::TcpPayloadLength: return tcp && number(f.l4Length - static_cast<size_t>(l4[12] >> 4) * 4);
    case Field::UdpSrcPort: return udp && number(read16(l4));
    case Field::UdpDstPort: return udp && number(read16(l4 + 2));
    // l4Length is at least 8 here, so this is what follows the UDP header.
    case Field::UdpPayloadLength: return udp && number(f.l4Length - 8);
  }
  return false;
}

// A missing operand makes every comparison false, NotEqual included: "tcp.dstport != 80" is false
// for a UDP packet, while "not tcp.dstport == 80" is true for it.
bool test(const PacketFacts& f, const Step& s) {
  FilterValue a, b;
  if (!read(f, s.left, a)) return false;
  if (s.compare == Compare::NonZero) return a != FilterValue{};
  if (!read(f, s.right, b)) return false;
  switch (s.compare) {
    case Compare::Equal: return a == b;
    case Compare::NotEqual: return a != b;
    case Compare::Less: return a < b;
    case Compare::LessEqual: return a <= b;
    case Compare::Greater: return a > b;
    case Compare::GreaterEqual: return a >= b;
    case Compare::NonZero: break;
  }
  return false;
}

}  // namespace

// Decodes the packet once, then runs the program with one result register; direction and loopback
// come from the caller because the bytes do not tell them.
bool PacketFilter::matches(const uint8_t* packet, size_t length, bool outbound, bool loopback) const {
  if (program_.empty()) return false;  // a text that did not compile matches nothing
  PacketFacts facts;
  facts.outbound = outbound;
  facts.loopback = loopback;
  if (packet != nullptr && length > 0) {
    // The IP version is the high nibble of the first byte; any other value leaves no IP header
    // decoded, so only direction, loopback and constants can make a test true.
    const uint8_t version = packet[0] >> 4;
    if (version == 4)
      decodeIpv4(facts, packet, length);
    else if (version == 6)
      decodeIpv6(facts, packet, length);
  }
  bool result = false;
  const Step* steps = program_.data();
  const size_t count = program_.size();
  // Jump targets always lie after the jump, so i grows on every pass and the loop ends after at
  // most count steps.
  for (size_t i = 0; i < count;) {
    const Step& s = steps[i];
    switch (s.kind) {
      case Step::Kind::Test:
        result = test(facts, s);
        ++i;
        break;
      case Step::Kind::Not:
        result = !result;
        ++i;
        break;
      // A jump is taken when the result already decides its chain, false for and, true for or; the
      // target step then sees that result as the chain's value.
      case Step::Kind::JumpIfFalse: i = result ? i + 1 : s.target; break;
      case Step::Kind::JumpIfTrue: i = result ? s.target : i + 1; break;
    }
  }
  return result;
}

}  // namespace rivulo
