#pragma once
// Messages between ranks: records packed into byte buffers, sent to one
// rank or exchanged among all, in pieces small enough for MPI's int counts.

#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace thermal {

using Bytes = std::vector<char>;

// Appends plain values and arrays to a byte buffer.
class Packer {
public:
  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");
    append(&value, sizeof value);
  }
  // The element count, then the elements.
  template <class T>
  void putVector(const std::vector<T>& values) {
    put<std::uint64_t>(values.size());
    append(values.data(), values.size() * sizeof(T));
  }
  Bytes& bytes() { return bytes_; }
  Bytes release() { return std::move(bytes_); }

private:
  void append(const void* data, std::size_t n) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    if (n) std::memcpy(bytes_.data() + at, data, n);
  }
  Bytes bytes_;
};

// Reads back what a Packer wrote, in the same order; reading past the end
// is an internal error (std::logic_error).
class Unpacker {
public:
  explicit Unpacker(const Bytes& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  Unpacker(const char* begin, const char* end) : p_(begin), end_(end) {}

  template <class T>
  T get() {
    T value;
    take(&value, sizeof value);
    return value;
  }
  template <class T>
  std::vector<T> getVector() {
    const std::uint64_t n = get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(end_ - p_) / sizeof(T)) throw std::logic_error("Unpacker: truncated message");
    std::vector<T> values(n);
    take(values.data(), n * sizeof(T));
    return values;
  }
  bool atEnd() const { return p_ == end_; }

private:
  void take(void* out, std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - p_)) throw std::logic_error("Unpacker: truncated message");
    if (n) std::memcpy(out, p_, n);
    p_ += n;
  }
  const char* p_;
  const char* end_;
};

// Sends bytes to rank dest (any size); the receiver calls receiveBytes.
void sendBytes(MPI_Comm comm, int dest, const Bytes& bytes);
Bytes receiveBytes(MPI_Comm comm, int source);

// Every rank sends outgoing[r] to rank r (outgoing has one buffer per rank;
// its own is passed through); returns the buffers received, by source rank.
std::vector<Bytes> exchangeBytes(MPI_Comm comm, const std::vector<Bytes>& outgoing);

// The same for arrays of plain values.
template <class T>
std::vector<std::vector<T>> exchangeValues(MPI_Comm comm, const std::vector<std::vector<T>>& outgoing) {
  std::vector<Bytes> packed(outgoing.size());
  for (std::size_t r = 0; r < outgoing.size(); ++r) {
    packed[r].resize(outgoing[r].size() * sizeof(T));
    if (!outgoing[r].empty()) std::memcpy(packed[r].data(), outgoing[r].data(), packed[r].size());
  }
  const std::vector<Bytes> received = exchangeBytes(comm, packed);
  std::vector<std::vector<T>> values(received.size());
  for (std::size_t r = 0; r < received.size(); ++r) {
    values[r].resize(received[r].size() / sizeof(T));
    if (!values[r].empty()) std::memcpy(values[r].data(), received[r].data(), values[r].size() * sizeof(T));
  }
  return values;
}

// Asks the owner of each item for a value: item i goes to rank owner[i]
// with key[i], which answers answer(key) (an Answer, a plain value).
// Returns the answers in item order. Every rank must call it.
template <class Answer, class AnswerFn>
std::vector<Answer> askOwners(MPI_Comm comm, const std::vector<int>& owner, const std::vector<std::int64_t>& key,
                              AnswerFn&& answer) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  // 1. The keys, grouped by owner in item order.
  std::vector<std::vector<std::int64_t>> asked(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < key.size(); ++i) asked[static_cast<std::size_t>(owner[i])].push_back(key[i]);
  const std::vector<std::vector<std::int64_t>> toAnswer = exchangeValues(comm, asked);
  // 2. The answers, in the order asked.
  std::vector<std::vector<Answer>> answers(toAnswer.size());
  for (std::size_t r = 0; r < toAnswer.size(); ++r) {
    answers[r].reserve(toAnswer[r].size());
    for (const std::int64_t k : toAnswer[r]) answers[r].push_back(answer(k));
  }
  const std::vector<std::vector<Answer>> got = exchangeValues(comm, answers);
  // 3. Back to item order.
  std::vector<Answer> result(key.size());
  std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::size_t r = static_cast<std::size_t>(owner[i]);
    result[i] = got[r].at(next[r]++);
  }
  return result;
}

}  // namespace thermal
