// Writers for values the serializer only knows as type-erased objects (the key configuration, text
// tween presets). Extensions are offered a value in registration order until one handles it.
#pragma once

#include <any>

namespace velmora {

class CSerializer;

class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    // True when this extension recognised the value and wrote it.
    virtual bool Serialize(CSerializer& serializer, const std::any& value) = 0;
    // True when this extension recognised the value and read it.
    virtual bool Deserialize(CSerializer& serializer, std::any& value) = 0;
};

} // namespace velmora
