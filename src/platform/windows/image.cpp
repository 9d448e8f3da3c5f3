// PNG decoding through WIC, on whatever thread asks: COM is started for the call when the
// thread has not started it, and stopped again after it.
#include "platform/image.h"

#include <limits>

#include "platform/windows/wide.h"

#include <objbase.h>
#include <wincodec.h>

namespace vintrela::platform {

namespace {

// Releases one interface pointer when it goes.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T** out() { return &p; }
};

struct ComScope {
    bool started;
    ComScope() {
        // S_FALSE too asks for its CoUninitialize; RPC_E_CHANGED_MODE means that the thread
        // runs COM in the other model already, which serves as well.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        started = SUCCEEDED(hr);
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (started) CoUninitialize();
    }
};

std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()))))
        return std::nullopt;
    Com<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))))
        return std::nullopt;
    // The PNG decoder itself, so that another format the system could read is refused.
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out())) ||
        FAILED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder->GetFrame(0, frame.out())) ||
        FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return std::nullopt;
    UINT width = 0, height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0)
        return std::nullopt;
    const std::uint64_t stride = std::uint64_t{width} * 4;
    const std::uint64_t total = stride * height;
    if (total > std::numeric_limits<UINT>::max()) return std::nullopt;
    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(total))};
    if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(total),
                                     image.rgba.data())))
        return std::nullopt;
    return image;
}

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    const ComScope com;
    return decode(bytes);  // every interface is released before COM stops
}

int standard_icon_size() {
    return GetSystemMetrics(SM_CXICON);
}

}  // namespace vintrela::platform
