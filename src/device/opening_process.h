#pragma once

// Card interfaces belong to the process that opened them. A child made by
// fork() gets a copy of its parent's device objects, but not the driver's
// threads behind their interfaces, nor a usable copy of the locks those
// threads held at that moment: using or releasing the parent's interfaces
// there may wait forever for a thread that does not exist. A device object
// notes the process it opened its interfaces in; in any other process it
// must leave them alone (ComPtr::abandon) and refuse to work.

#include <cstdint>

namespace DeckLink {

class OpeningProcess {
public:
    // The interfaces are opened now, in the calling process.
    void opened();
    // The interfaces are released: none held.
    void closed() { generation_ = kNone; }
    // The interfaces held were opened in another process: the calling
    // process is a child made by fork() since.
    bool elsewhere() const;

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t generation_ = kNone;
};

}  // namespace DeckLink
