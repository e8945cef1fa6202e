// The base of everything the host addresses by identifier: the identifier is drawn from the
// instance's UIDGenerator when the object is made, so objects exist only after a successful
// initialisation.
#pragma once

#include <cstdint>
#include <string>

namespace Tolvane {

class Object
{
public:
    explicit Object(const std::string& name);
    virtual ~Object() = default;

    uint64_t getUID() const { return uid; }
    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }

private:
    uint64_t uid;
    std::string name;
};

}  // namespace Tolvane
