// Pictures of the painted interface: loaded from files or from the application's resources folder
// (one sub-folder per file type, files named by a name or a numeric id), each with an optional
// picture for a backing scale of 2 beside it ("name@2x.png"), and drawn into a paint context.
#pragma once

#include <llib/graphics/lpaintcontext.h>

#include <memory>
#include <string>

class LGuiImage {
public:
    virtual ~LGuiImage() = default;
    // Replaces the picture by the file's (and its "@2x" companion's, when there is one); false,
    // the picture kept, when the file does not load.
    bool LoadFromFile(const char* path);
    // The first of "<folder>/tiff/<name>.tiff", ".../icns/<name>.icns" and ".../png/<name>.png" that
    // exists; false, the picture kept, when none does or it does not load.
    virtual bool LoadFromResource(const char* name);
    bool LoadFromResourceIn(const std::string& folder, const char* name);
    // Size in points; false and 0 by 0 without a picture.
    bool GetSize(int& width, int& height) const;
    bool HasImage() const { return image1x || image2x; }
    // Redraws the picture into exactly width by height pixels (one point a pixel); false without a
    // picture or with a size below 1.
    bool Resize(int width, int height);
    // The pixels best suited to a backing scale: the 2x picture from a scale of 1.5 up when there
    // is one, else the other.
    std::shared_ptr<const platform::draw::Image> PixelsFor(double scale) const;
    void Assign(std::shared_ptr<const platform::draw::Image> oneX, std::shared_ptr<const platform::draw::Image> twoX);

    // The resources folder the resource loaders read: the application's, or the one set for tests.
    static std::string ResourcesFolder();
    static void SetResourcesFolder(const std::string& folder);

protected:
    bool LoadFirstOf(const std::string& folder, const char* name, const char* const* formats, int count);

    std::shared_ptr<const platform::draw::Image> image1x, image2x;
};

// A picture that also takes cursors and JPEG files from the resources folder.
class LGuiJPG : public LGuiImage {
public:
    using LGuiImage::LoadFromResource;
    // "cur", "icns", "tiff", "png", "jpg", in this order.
    static const char* const SupportedFormats[5];
    bool LoadFromResource(const char* name) override;
    // The picture of the decimal id, resized; false when it did not load or the size is below 1.
    bool LoadFromResource(int id, int width, int height);
};

// A square picture whose size in points is its width.
class LGuiIcon : public LGuiImage {
public:
    using LGuiImage::LoadFromResource;
    bool LoadIcon(const char* name);
    bool LoadFromResource(int id);
    bool GetSize(int& width, int& height) const;
    int size = 0;
};

// Paints off-screen into a picture that reaches its target when the painter is destroyed.
class LImagePainter : public LPaintSurface {
public:
    explicit LImagePainter(LGuiImage& target) : target_(target) {}
    ~LImagePainter() override;
    LImagePainter(const LImagePainter&) = delete;
    LImagePainter& operator=(const LImagePainter&) = delete;
    // A transparent picture of width by height pixels to paint, top-left origin, anti-aliasing
    // off; false (nothing to paint) for a size below 1 or beyond the picture bounds.
    bool CreateContext(int width, int height);
    // The paint context, or null before CreateContext succeeded.
    LPaintContext* Context() { return context_.get(); }

private:
    LGuiImage& target_;
    std::unique_ptr<platform::draw::Surface> surface_;
    std::unique_ptr<LPaintContext> context_;
};
