// Tokens of the model file.

#include "model/ModelText.h"

#include <cstdio>
#include <limits>

#include "core/Error.h"

namespace thermal {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The tokens of one line (without its newline), up to a comment.
std::vector<std::string> splitTokens(const std::string& text, std::size_t begin, std::size_t end,
                                     const std::string& path, int line) {
  std::vector<std::string> tokens;
  std::size_t i = begin;
  while (true) {
    while (i < end && isBlank(text[i])) ++i;
    if (i == end || text[i] == '#') break;
    std::string token;
    bool quoted = false;
    std::size_t quoteAt = 0;
    for (; i < end && (quoted || !isBlank(text[i])); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
        quoteAt = i;
      } else {
        token += text[i];
      }
    }
    if (quoted)
      throw InputError(path, line, "the double quote at character " + std::to_string(quoteAt - begin + 1) +
                                       " is not closed on this line");
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

std::vector<ModelLine> splitModelLines(const std::string& text, const std::string& path) {
  std::vector<ModelLine> lines;
  int number = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t newline = text.find('\n', begin);
    if (newline == std::string::npos) newline = text.size();
    std::size_t end = newline;
    if (end > begin && text[end - 1] == '\r') --end;
    if (number == std::numeric_limits<int>::max())
      throw InputError(path, 0, "has more lines than a model file can (2147483647)");
    ++number;
    std::vector<std::string> tokens = splitTokens(text, begin, end, path, number);
    if (!tokens.empty()) {
      ModelLine l;
      l.line = number;
      l.key = std::move(tokens[0]);
      if (tokens.size() > 1) l.separator = std::move(tokens[1]);
      for (std::size_t k = 2; k < tokens.size(); ++k) l.values.push_back(std::move(tokens[k]));
      lines.push_back(std::move(l));
    }
    begin = newline + 1;
  }
  return lines;
}

std::string quotedToken(const std::string& token) {
  const std::size_t shown = 60;
  std::string out = "'";
  for (std::size_t i = 0; i < token.size() && i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (token.size() > shown) out += "...";
  return out + "'";
}

}  // namespace thermal
