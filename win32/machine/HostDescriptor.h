// An open descriptor of the host (a folder of the image, or a file), closed with the object;
// shared by the holders that need it to stay open, such as a file's handle and its mappings.
#pragma once

namespace win32 {

class HostDescriptor {
public:
    explicit HostDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~HostDescriptor();
    HostDescriptor(const HostDescriptor&) = delete;
    HostDescriptor& operator=(const HostDescriptor&) = delete;

    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

}  // namespace win32
