#pragma once
// A driver family's models: the rows of its model table, one per driver id in ascending order,
// and the classes its models are built as. A row names its class (the readers by their family,
// the recorder families by a letter of their own) and carries the parameter values the model's
// constructor stores. The device factory reaches every family through DeviceModels, so a new
// family is its classes, its rows, one ModelFamily over them and its block of the factory's table.

#include <algorithm>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "recording/scsi/scsi_device.h"

namespace orvane::recording {

// What the device factory asks of a family.
class DeviceModels {
public:
    // The name of the class the model of `id` is built as; null when the id is no model here.
    virtual const char* ClassName(DriverId id) const = 0;
    // The object of the description's model with its parameters stored; null when the id is no
    // model here. Sends no command.
    virtual std::unique_ptr<ScsiDevice> CreateDevice(
        const DeviceContext& context, const DeviceDescription& description) const = 0;

protected:
    ~DeviceModels() = default;
};

// Stores a model row's parameters in the object built for it. A row type holds the parameters
// its family's models differ in, under the object's own names, and the values all of them share
// as the members' initial values; what a row type doesn't hold keeps the class's default.
template <typename Model, typename Object>
void StoreModelParameters(Object& o, const Model& m)
{
    if constexpr (requires { m.modeBits; }) o.modeBits = m.modeBits;
    if constexpr (requires { m.speedMaskA; }) o.speedMaskA = m.speedMaskA;
    if constexpr (requires { m.speedMaskB; }) o.speedMaskB = m.speedMaskB;
    if constexpr (requires { m.nativeBlockLength; }) o.nativeBlockLength = m.nativeBlockLength;
    if constexpr (requires { m.topSpeedIndexA; }) o.topSpeedIndexA = m.topSpeedIndexA;
    if constexpr (requires { m.topSpeedIndexB; }) o.topSpeedIndexB = m.topSpeedIndexB;
    if constexpr (requires { m.featureFlags; }) o.featureFlags = m.featureFlags;
    if constexpr (requires { m.mediaKinds; }) o.mediaKinds = m.mediaKinds;
    if constexpr (requires { m.cdrWriteSpeedMask; }) o.cdrWriteSpeedMask = m.cdrWriteSpeedMask;
    if constexpr (requires { m.cdrwWriteSpeedMask; }) o.cdrwWriteSpeedMask = m.cdrwWriteSpeedMask;
    if constexpr (requires { m.dvd; }) {
        o.dvdMinusRWriteSpeedMask = m.dvd.dvdMinusR;
        o.dvdMinusRwWriteSpeedMask = m.dvd.dvdMinusRw;
        o.dvdPlusRWriteSpeedMask = m.dvd.dvdPlusR;
        o.dvdPlusRwWriteSpeedMask = m.dvd.dvdPlusRw;
        o.dvdRamWriteSpeedMask = m.dvd.dvdRam;
    }
    // As the table gives them: a few models depart from the lowest and highest set bit.
    if constexpr (requires { m.writeSpeedMask; }) o.writeSpeedMask = m.writeSpeedMask;
    if constexpr (requires { m.lowWriteSpeedIndex; }) o.lowWriteSpeedIndex = m.lowWriteSpeedIndex;
    if constexpr (requires { m.topWriteSpeedIndex; }) o.topWriteSpeedIndex = m.topWriteSpeedIndex;
}

// The models of one family: `Model` is its row type (with the driver id in `id` and the class's
// key in the member `ClassKey` names), `Class` the base of its classes.
template <typename Model, typename Class, auto ClassKey = &Model::classLetter>
class ModelFamily final : public DeviceModels {
public:
    using Key = std::remove_cvref_t<decltype(std::declval<const Model&>().*ClassKey)>;
    using Builder = std::unique_ptr<Class> (*)(const DeviceContext&, const DeviceDescription&,
                                               const Model&);

    // One class of the family: the key its rows name it by, its name and how it is made.
    struct ModelClass {
        Key key;
        const char* name;
        Builder make;
    };

    // How most classes are made: from the context and the description alone.
    template <typename Derived>
    static std::unique_ptr<Class> Make(const DeviceContext& context,
                                       const DeviceDescription& description, const Model&)
    {
        return std::make_unique<Derived>(context, description);
    }

    constexpr ModelFamily(std::span<const Model> models, std::span<const ModelClass> classes)
        : models_(models), classes_(classes)
    {
    }

    std::span<const Model> Models() const { return models_; }

    // The row of an id, or null.
    const Model* Find(DriverId id) const
    {
        const auto it = std::lower_bound(models_.begin(), models_.end(), id,
                                         [](const Model& m, DriverId key) { return m.id < key; });
        return it != models_.end() && it->id == id ? &*it : nullptr;
    }

    const char* ClassName(DriverId id) const override
    {
        const ModelClass* c = ClassOf(Find(id));
        return c != nullptr ? c->name : nullptr;
    }

    // The object of the description's model, its parameters stored; null for other ids.
    std::unique_ptr<Class> Create(const DeviceContext& context,
                                  const DeviceDescription& description) const
    {
        const Model* model = Find(description.driverId);
        const ModelClass* c = ClassOf(model);
        if (c == nullptr)
            return nullptr;
        std::unique_ptr<Class> object = c->make(context, description, *model);
        StoreModelParameters(*object, *model);
        return object;
    }

    std::unique_ptr<ScsiDevice> CreateDevice(const DeviceContext& context,
                                             const DeviceDescription& description) const override
    {
        return Create(context, description);
    }

private:
    const ModelClass* ClassOf(const Model* model) const
    {
        if (model == nullptr)
            return nullptr;
        for (const ModelClass& c : classes_) {
            if (c.key == (*model).*ClassKey)
                return &c;
        }
        return nullptr;
    }

    std::span<const Model> models_;
    std::span<const ModelClass> classes_;
};

}  // namespace orvane::recording
