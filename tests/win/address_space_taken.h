// Address space a test takes from its own process, to see what the code under test does when
// memory or a thread's stack cannot be had.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace snapmoth {

// Address space reserved in blocks of 1 GiB down to smallestBlock, until none that large is left:
// a new thread then finds no room for its stack, and an allocation of more than smallestBlock
// fails, while the heap still grows into what is left. Given back when it goes.
class AddressSpaceTaken {
public:
    explicit AddressSpaceTaken(std::size_t smallestBlock) {
        for (std::size_t block = std::size_t{1} << 30; block >= smallestBlock; block /= 2) {
            while (void* taken = VirtualAlloc(nullptr, block, MEM_RESERVE, PAGE_NOACCESS)) blocks_.push_back(taken);
        }
    }
    ~AddressSpaceTaken() {
        for (void* block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
    }
    AddressSpaceTaken(const AddressSpaceTaken&) = delete;
    AddressSpaceTaken& operator=(const AddressSpaceTaken&) = delete;

private:
    std::vector<void*> blocks_;
};

}  // namespace snapmoth
