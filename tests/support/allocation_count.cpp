/*
 * Counts heap traffic by standing in for the C allocation functions and the C++ operators new and
 * delete. A replacement calls note(), which adds to the shared counter only while counting is set,
 * then hands the work to the real allocator. The operators use __real_malloc and __real_free,
 * because a plain malloc or free would be redirected to its wrapper and counted twice.
 */
#include "allocation_count.h"

#include <stdlib.h>

#include <new>

namespace allocation_count {

// Counted only while set, so that the test's own bookkeeping stays out.
bool counting;
// Releases count too: a malloc and its free add 2, a realloc adds 1, and freeing null adds
// nothing.
long allocations;

}

namespace {

void note() { allocation_count::allocations += allocation_count::counting; }

}

// malloc and friends reach these through the linker's --wrap; the C++
// allocation functions are replaced outright.
extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);

void *__wrap_malloc(size_t size)
{
    note();
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size)
{
    note();
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size)
{
    note();
    return __real_realloc(block, size);
}
void __wrap_free(void *block)
{
    if (block)
        note();
    __real_free(block);
}
}

void *operator new(size_t size)
{
    note();
    // A zero size becomes 1, since malloc(0) may return null, which would be taken here for a
    // failure.
    if (void *block = __real_malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    note();
    return __real_malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void *operator new(size_t size, std::align_val_t align)
{
    note();
    void *block = nullptr;
    // Memory from posix_memalign may be passed to free, so the aligned deletes can share the plain
    // one.
    if (posix_memalign(&block, static_cast<size_t>(align), size ? size : 1) == 0)
        return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void *block) noexcept
{
    if (block)
        note();
    __real_free(block);
}
void operator delete[](void *block) noexcept { operator delete(block); }
void operator delete(void *block, size_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t) noexcept { operator delete(block); }
void operator delete(void *block, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void *block, std::align_val_t) noexcept { operator delete(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { operator delete(block); }

