/*
 * Supplies the default Memory, a stateless adapter over realloc and free, one instance shared for
 * the program's lifetime.
 */
#include "diagnostics/memory.h"

#include <cstdlib>

namespace pageout::diagnostics {
namespace {

class HeapMemory final : public Memory {
 public:
  void* Resize(void* block, std::size_t size) override { return std::realloc(block, size); }
  void Release(void* block) override { std::free(block); }
};

}  // namespace

Memory& FreeStore() {
  static HeapMemory memory;
  return memory;
}

}  // namespace pageout::diagnostics
