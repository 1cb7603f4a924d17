#pragma once
// Where encoders put their bytes: memory, or a file being written.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilora {

class TByteSink {
public:
    virtual ~TByteSink() = default;
    // Writes all of the bytes or throws EError.
    virtual void Write(const uint8_t* data, size_t size) = 0;
    // How many bytes the writer is about to send, when it knows: a sink may
    // make room for them at once. Only a hint.
    virtual void Expect(size_t /*size*/) {}
};

class TMemorySink final : public TByteSink {
public:
    void Write(const uint8_t* data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
    void Expect(size_t size) override { Bytes.reserve(Bytes.size() + size); }
    std::vector<uint8_t> Bytes;
};

}  // namespace tilora
