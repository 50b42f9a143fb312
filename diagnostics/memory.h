// Where the program's buffers get their memory: the record buffers of the console channels and the
// texts of the diagnostic writer. Passed to whatever needs it, as the platform is, so that tests
// can hand out refusals.
#pragma once

#include <cstddef>

namespace pageout::diagnostics {

class Memory {
 public:
  // The contract of realloc: a block of size bytes holding what block held (nullptr: a new block);
  // nullptr when the memory is refused, block then unchanged and still owned by the caller.
  virtual void* Resize(void* block, std::size_t size) = 0;
  // Gives back a block that Resize handed out; nullptr is ignored.
  virtual void Release(void* block) = 0;

 protected:
  ~Memory() = default;
};

// The program's own memory: the C run-time heap.
Memory& FreeStore();

}  // namespace pageout::diagnostics
