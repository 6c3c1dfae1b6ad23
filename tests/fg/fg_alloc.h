// Allocation failures on demand for the frame-generation tests: while a
// FailingAllocation lives, the given allocation of its thread (counted
// from 0) throws std::bad_alloc; every other allocation is served as usual.
#pragma once

namespace fg_test {

class FailingAllocation {
public:
    explicit FailingAllocation(long index);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;
    // Whether the allocation failed (false: the code made fewer).
    bool failed() const;
};

} // namespace fg_test
