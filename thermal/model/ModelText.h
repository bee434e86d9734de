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
// lines are dropped; a carriage return before the newline is ignored. An
// '=' joined to the key or to the first value ("key=value") is split off
// as the separator.
// Throws InputError(path, line) on an unterminated quote.
std::vector<ModelLine> splitModelLines(const std::string& text, const std::string& path);

// The candidate nearest to word by edit distance, ignoring case (the first
// of equally near ones); empty when there are no candidates.
std::string closestWord(const std::string& word, const std::vector<std::string>& candidates);

// A token as it may appear in a message: quoted, control characters escaped,
// cut to a readable length.
std::string quotedToken(const std::string& token);

}  // namespace thermal
