// Tokens of the model file.

#include "model/ModelText.h"

#include <algorithm>
#include <cctype>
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

// "key=value", "key= value" and "key =value" as "key = value": an '='
// written against its neighbours is the separator all the same.
void splitAtEquals(std::vector<std::string>& tokens) {
  const std::size_t eq = tokens[0].find('=');
  if (eq != std::string::npos && eq > 0) {
    std::string value = tokens[0].substr(eq + 1);
    tokens[0].resize(eq);
    std::vector<std::string> rest{"="};
    if (!value.empty()) rest.push_back(std::move(value));
    tokens.insert(tokens.begin() + 1, rest.begin(), rest.end());
  } else if (tokens.size() > 1 && tokens[1].size() > 1 && tokens[1][0] == '=') {
    tokens.insert(tokens.begin() + 2, tokens[1].substr(1));
    tokens[1] = "=";
  }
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
      splitAtEquals(tokens);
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

// Levenshtein distance ignoring case; long words are compared by their first
// 64 characters (no key or option is that long).
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = std::min<std::size_t>(a.size(), 64), m = b.size();
  std::vector<std::size_t> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) row[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[m];
}

std::string closestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = editDistance(word, c);
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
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
