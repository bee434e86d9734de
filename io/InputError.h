#ifndef INPUTERROR_H
#define INPUTERROR_H

#include <stdexcept>
#include <string>

// An error in the input of a run (mesh file, "model.txt", or a model the
// solver cannot handle). what() reads "FILE:LINE: message", or
// "FILE: message" when no line applies (line <= 0). The driver prints it
// behind the program name and exits with status 1.
class InputError : public std::runtime_error {
public:
  InputError(const std::string& file, int line, const std::string& message);

  std::string file;
  int line;
  std::string message;
};

#endif
