#include "petsc/Exchange.h"

#include <algorithm>
#include <limits>

namespace thermal {
namespace {

// Messages go in pieces of at most this many bytes (MPI counts are int).
constexpr std::size_t kPieceBytes = std::size_t(1) << 30;
constexpr int kSizeTag = 7301;
constexpr int kDataTag = 7302;

std::size_t pieceCount(std::size_t bytes) { return (bytes + kPieceBytes - 1) / kPieceBytes; }

// Posts the receives or sends of one buffer's pieces.
void postPieces(char* data, std::size_t bytes, int peer, bool receive, MPI_Comm comm, std::vector<MPI_Request>& requests) {
  for (std::size_t k = 0, n = pieceCount(bytes); k < n; ++k) {
    const std::size_t at = k * kPieceBytes;
    const int count = static_cast<int>(std::min(kPieceBytes, bytes - at));
    MPI_Request request;
    if (receive) MPI_Irecv(data + at, count, MPI_CHAR, peer, kDataTag, comm, &request);
    else MPI_Isend(data + at, count, MPI_CHAR, peer, kDataTag, comm, &request);
    requests.push_back(request);
  }
}

}  // namespace

void sendBytes(MPI_Comm comm, int dest, const Bytes& bytes) {
  std::uint64_t size = bytes.size();
  MPI_Send(&size, 1, MPI_UINT64_T, dest, kSizeTag, comm);
  std::vector<MPI_Request> requests;
  postPieces(const_cast<char*>(bytes.data()), bytes.size(), dest, false, comm, requests);
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

Bytes receiveBytes(MPI_Comm comm, int source) {
  std::uint64_t size = 0;
  MPI_Recv(&size, 1, MPI_UINT64_T, source, kSizeTag, comm, MPI_STATUS_IGNORE);
  Bytes bytes(size);
  std::vector<MPI_Request> requests;
  postPieces(bytes.data(), bytes.size(), source, true, comm, requests);
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  return bytes;
}

std::vector<Bytes> exchangeBytes(MPI_Comm comm, const std::vector<Bytes>& outgoing) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  if (outgoing.size() != static_cast<std::size_t>(size)) throw std::logic_error("exchangeBytes: one buffer per rank");
  // 1. Sizes, all to all.
  std::vector<std::uint64_t> sendSizes(static_cast<std::size_t>(size)), recvSizes(static_cast<std::size_t>(size));
  for (int r = 0; r < size; ++r) sendSizes[static_cast<std::size_t>(r)] = outgoing[static_cast<std::size_t>(r)].size();
  MPI_Alltoall(sendSizes.data(), 1, MPI_UINT64_T, recvSizes.data(), 1, MPI_UINT64_T, comm);
  // 2. The buffers, point to point, own buffer copied.
  std::vector<Bytes> received(static_cast<std::size_t>(size));
  std::vector<MPI_Request> requests;
  for (int r = 0; r < size; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    if (r == rank) {
      received[ur] = outgoing[ur];
      continue;
    }
    received[ur].resize(recvSizes[ur]);
    postPieces(received[ur].data(), recvSizes[ur], r, true, comm, requests);
  }
  for (int r = 0; r < size; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    if (r != rank) postPieces(const_cast<char*>(outgoing[ur].data()), outgoing[ur].size(), r, false, comm, requests);
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  return received;
}

}  // namespace thermal
