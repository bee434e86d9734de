#pragma once
// The lines of a model file as tokens: "key separator value value ...".

#include <string>
#include <vector>

namespace thermal {

struct ModelLine {
  int line = 0;                     // 1-based line number in the file
  std::string key;                  // first token
  std::string separator;            // second token ("=" by habit), empty when absent
  std::vector<std::string> values;  // the tokens after the separator
};

// Splits text into its key lines. Tokens are separated by spaces and tabs; a
// double-quoted part of a token keeps its spaces and loses the quotes
// ("100 * sin(t)" is one token); a token that starts with '#' outside quotes
// begins a comment that runs to the end of the line. Blank and comment-only
// lines are dropped; a carriage return before the newline is ignored.
// Throws InputError(path, line) on an unterminated quote.
std::vector<ModelLine> splitModelLines(const std::string& text, const std::string& path);

// A token as it may appear in a message: quoted, control characters escaped,
// cut to a readable length.
std::string quotedToken(const std::string& token);

}  // namespace thermal
