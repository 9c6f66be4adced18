// Pictures from files and the resources folder, resized and drawn.
#include <llib/graphics/lguiimage.h>

#include <llib/system/lmacsystem.h>

#include <sys/stat.h>

#include <cmath>
#include <mutex>

namespace {

// Loads pictures in a normal and an optional double-resolution version, and picks between them
// when drawing or resizing. Resource lookups build a path from a folder, a format and a name, and
// stop at the first file that exists. The folder can be overridden; that one shared string is
// guarded by a mutex. Icons add a single side length on top of the picture. An off-screen painter
// works the other way round: it is given a surface to draw on and hands the result to its target
// picture when it is destroyed.
std::mutex gFolderMutex;
std::string gFolder;  // set for tests; empty: the application's

// Accepts regular files only, so a directory with a matching name does not count.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::shared_ptr<const platform::draw::Image> Load(const std::string& path) {
    auto image = std::make_shared<platform::draw::Image>();
    if (!platform::draw::LoadImageFile(path, *image)) return nullptr;
    return image;
}

// "dir/name.png" -> "dir/name@2x.png"
std::string TwoXPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, not to an extension: "art.d/logo" becomes
    // "art.d/logo@2x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "@2x";
    return path.substr(0, dot) + "@2x" + path.substr(dot);
}

}  // namespace

const char* const LGuiJPG::SupportedFormats[5] = {"cur", "icns", "tiff", "png", "jpg"};

std::string LGuiImage::ResourcesFolder() {
    {
        // The lock covers just the read of the override and is released before the application's
        // folder is looked up.
        std::lock_guard<std::mutex> lock(gFolderMutex);
        if (!gFolder.empty()) return gFolder;
    }
    LFilePath path;
    LGetInstalledApplicationResourcesFolder(path);  // empty when unknown or too long: never a cut folder
    return std::string(path) + "/resources";
}

void LGuiImage::SetResourcesFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gFolder = folder;
}

void LGuiImage::Assign(std::shared_ptr<const platform::draw::Image> oneX,
                       std::shared_ptr<const platform::draw::Image> twoX) {
    image1x = std::move(oneX);
    image2x = std::move(twoX);
}

// A failed main file leaves the current picture untouched. The companion is optional: if it is
// absent or cannot be read, loading still succeeds with the normal version alone.
bool LGuiImage::LoadFromFile(const char* path) {
    if (!path) return false;
    auto oneX = Load(path);
    if (!oneX) return false;
    const std::string companion = TwoXPath(path);
    Assign(oneX, Exists(companion) ? Load(companion) : nullptr);
    return true;
}

// The first existing file decides: if it cannot be decoded, later formats are not tried. The
// format serves as both subfolder and extension, as in folder/png/name.png.
bool LGuiImage::LoadFirstOf(const std::string& folder, const char* name, const char* const* formats, int count) {
    if (!name) return false;
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + formats[i] + "/" + name + "." + formats[i];
        if (Exists(path)) return LoadFromFile(path.c_str());
    }
    return false;
}

bool LGuiImage::LoadFromResourceIn(const std::string& folder, const char* name) {
    static const char* const formats[] = {"tiff", "icns", "png"};
    return LoadFirstOf(folder, name, formats, 3);
}

bool LGuiImage::LoadFromResource(const char* name) { return LoadFromResourceIn(ResourcesFolder(), name); }

// Sizes are in units of the normal version, so a lone double-resolution picture 64 pixels wide
// reports 32.
bool LGuiImage::GetSize(int& width, int& height) const {
    width = height = 0;
    if (image1x) {
        width = image1x->Width();
        height = image1x->Height();
    } else if (image2x) {
        width = image2x->Width() / 2;
        height = image2x->Height() / 2;
    }
    return HasImage();
}

// From a scale of 1.5 the double version is preferred; 1.25 still uses the normal one. Either
// stands in for a missing other, and the result is null if neither is set.
std::shared_ptr<const platform::draw::Image> LGuiImage::PixelsFor(double scale) const {
    if (scale >= 1.5 && image2x) return image2x;
    return image1x ? image1x : image2x;
}

bool LGuiImage::Resize(int width, int height) {
    if (!HasImage() || width < 1 || height < 1) return false;
    // The scale is the growth in width: 16 to 32 gives 2 and picks the double version, 16 to 20
    // gives 1.25 and does not. Shrinking counts as 1.
    const auto source = PixelsFor(std::max(static_cast<double>(width) / std::max(1, image1x ? image1x->Width() : 1), 1.0));
    platform::draw::Surface surface(width, height);
    platform::draw::Context(surface.Cairo()).DrawImage(*source, 0, 0, width, height, 1);
    // The old double version no longer matches the new size and is dropped.
    Assign(std::make_shared<platform::draw::Image>(surface.ToImage()), nullptr);
    return true;
}

bool LGuiJPG::LoadFromResource(const char* name) { return LoadFirstOf(ResourcesFolder(), name, SupportedFormats, 5); }

bool LGuiJPG::LoadFromResource(int id, int width, int height) {
    if (!LoadFromResource(std::to_string(id).c_str())) return false;
    return Resize(width, height);
}

bool LGuiIcon::LoadIcon(const char* name) {
    const bool ok = LGuiImage::LoadFromResource(name);
    int w = 0, h = 0;
    // The base version is called by name because the icon's own GetSize answers from size, which
    // is only being set here. Only the width is kept.
    LGuiImage::GetSize(w, h);
    size = w;
    return ok;
}

bool LGuiIcon::LoadFromResource(int id) {
    // Cleared first, so a failed load leaves an empty icon instead of the previous one.
    Assign(nullptr, nullptr);
    size = 0;
    return LoadIcon(std::to_string(id).c_str()) && HasImage();
}

bool LGuiIcon::GetSize(int& width, int& height) const {
    if (HasImage() && size > 0) {
        width = height = size;
        return true;
    }
    width = height = 0;
    return false;
}

void LPaintSurface::DrawImage(LPaintContext& ctx, const LGuiImage& image, float x, float y, float width, float height,
                              float alpha, int /*interpolation: the canvas's own filter serves every mode*/) {
    int pw = 0, ph = 0;
    if (!image.GetSize(pw, ph)) return;
    const float saved = ctx.alpha;
    ctx.alpha = alpha;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const int iw = static_cast<int>(width), ih = static_cast<int>(height);
    const platform::draw::Matrix m = ctx.canvas.GetMatrix();
    // Device pixels per picture pixel along x; hypot gives the matrix's x scale even under
    // rotation. A 16 wide picture drawn 16 wide on a canvas scaled by 2 gives 2.
    const double deviceScale = pw > 0 ? iw * std::hypot(m.xx, m.yx) / pw : 1;
    const auto pixels = image.PixelsFor(deviceScale);
    // The alpha stands in for the canvas's global alpha for this one drawing.
    platform::draw::Context(ctx.canvas.Native()).DrawImage(*pixels, ix, iy, iw, ih, alpha);
    ctx.alpha = saved;
}

void LPaintSurface::DrawImage(LPaintContext& ctx, const LGuiIcon& icon, int x, int y) {
    int w = 0, h = 0;
    icon.GetSize(w, h);
    if (w <= 0) return;
    // The icon is enlarged by the backing scale, so 16 at scale 2 is drawn 32 wide. The height
    // repeats the width, as icons are square.
    const int s = ctx.backingScale > 1 ? ctx.backingScale : 1;
    DrawImage(ctx, icon, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w * s),
              static_cast<float>(w * s), 1.0f);
}

bool LImagePainter::CreateContext(int w, int h) {
    context_.reset();
    surface_.reset();
    // The product is taken in long long, since two allowed sides could overflow int. A refusal
    // leaves no surface, so the destructor then leaves the target alone.
    if (w < 1 || h < 1 || w > platform::draw::kMaxImageSide || h > platform::draw::kMaxImageSide ||
        static_cast<long long>(w) * h > platform::draw::kMaxImagePixels)
        return false;
    surface_ = std::make_unique<platform::draw::Surface>(w, h);
    context_ = std::make_unique<LPaintContext>(surface_->Cairo());
    context_->paintRegion = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    context_->canvas.SetAntialias(false);
    context_->antiAlias = false;
    width = w;
    height = h;
    return true;
}

LImagePainter::~LImagePainter() {
    if (!surface_) return;
    // The context draws on the surface and is therefore dropped before the pixels are read out.
    context_.reset();
    target_.Assign(std::make_shared<platform::draw::Image>(surface_->ToImage()), nullptr);
}
