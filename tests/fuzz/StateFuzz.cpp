// Fuzzes setStateInformation. The first byte chooses the shape of the input: the raw bytes as a host
// would hand them over, or the rest taken as the XML text inside a correct header, so the fuzzer
// reaches the parser and the attribute handling quickly.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    if ((data[0] & 1) == 0)
    {
        processor.setStateInformation(payload, int(length));
    }
    else
    {
        juce::MemoryOutputStream block;
        block.writeInt(0x21324356);
        // The length field is sometimes wrong on purpose: too long, or zero.
        const int declared = (data[0] & 2) != 0 ? int(length) + 1000 : ((data[0] & 4) != 0 ? 0 : int(length));
        block.writeInt(declared);
        block.write(payload, length);
        processor.setStateInformation(block.getData(), int(block.getDataSize()));
    }
    checkInvariants(processor);
    return 0;
}
