// The installation plan: ITEM_ACTION records in the program's own growable array.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct ITEM_ACTION {
    int32_t total;        // the script's declared operation count
    uint32_t resource_id; // RCDATA id of the script; its low 16 bits are used
};

// Show the error box and end the process through an unhandled access violation; never return.
[[noreturn]] void VectorAllocateFailure();
[[noreturn]] void VectorIndexFailure(int index);

// Grows by exactly one record per add: the plan holds a handful of entries, so the copy is free
// and there is never a spare capacity to get wrong. Only for plain records (copied with memcpy).
template <class T> class vector {
public:
    vector() = default;
    ~vector() { std::free(array_); }
    vector(const vector&) = delete;
    vector& operator=(const vector&) = delete;

    void add(const T& record) {
        T* grown = static_cast<T*>(std::malloc(sizeof(T) * (static_cast<size_t>(count_) + 1)));
        if (!grown) VectorAllocateFailure();
        if (array_) std::memcpy(grown, array_, sizeof(T) * static_cast<size_t>(count_));
        std::free(array_);
        array_ = grown;
        array_[count_] = record;
        ++count_;
    }

    int count() const { return count_; }

    T& operator[](int index) const {
        if (index < 0 || index >= count_) VectorIndexFailure(index);
        return array_[index];
    }

    void clear() {
        count_ = 0;
        std::free(array_);
        array_ = nullptr;
    }

private:
    T* array_ = nullptr;
    int32_t count_ = 0;
};
