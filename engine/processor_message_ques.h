#pragma once
// The controller's queues as the engine shell sees them.

namespace zmpi::hosting
{
class IWriteableQue;
class interThreadQue;
} // namespace zmpi::hosting

class IProcessorMessageQues
{
public:
    virtual zmpi::hosting::IWriteableQue* MessageQueToGui() = 0;
    // Tells the controller that records wait in the queue to the GUI.
    virtual void Service() = 0;
    virtual zmpi::hosting::interThreadQue* MessageQueToDsp() = 0;

protected:
    ~IProcessorMessageQues() = default;
};
