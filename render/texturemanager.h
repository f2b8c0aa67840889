#pragma once
// CTextureManager: the pool of textures and render targets of one render context.
// Requests with the keys of a free object take it from the pool; the handles' last
// release puts objects back. Each free list keeps at most kMaxFreeObjects objects and
// kMaxFreeBytes: past either, the oldest free objects are deleted (a scene whose texture
// sizes follow an animated value would otherwise pool one texture of every size it passed
// through, until memory runs out). The trim never deletes a target still drawn into, nor
// one of the frame's own targets (GetFrameTarget), nor the newest free object.
//
// Frames (BeginFrame, at each update step of the scene manager): a node gives its targets
// back at a frame's end and asks for them again in the next, so from the first frame on
// the trim also spares what was released during this frame or the one before: only an
// object that stayed free for a whole frame goes. Three 4096x4096 targets (384 MiB) asked
// at every frame are then made once, while the sizes an animated value passed through go
// a frame later. Without frames (tools and tests that only ask and release) a release
// trims at once. Everything else is deleted by Free (renderer teardown), and every handle
// must be dropped before the manager goes.
//
// Main thread only, with the GL context current.
#include "render/refusalstretch.h"
#include "render/rendertarget.h"
#include "render/texture.h"
#include "util/sizebudget.h"

#include <QList>
#include <QString>

class CRenderContext;

class CTextureManager {
public:
    explicit CTextureManager(CRenderContext* context) : m_pRenderContext(context) {}
    virtual ~CTextureManager();
    // Depth 0 for 1D and 2D, height 0 for 1D, depth -1 for a cube map. Null only when the
    // object cannot be made.
    virtual CTexturePtr GetTexture(int width, int height, int depth, int format, int kind) = 0;
    // Width and height of at least 1 (a request with 0 is refused with a null handle);
    // depth format 0 = no depth buffer. The name is for the log only.
    virtual CRenderTargetPtr GetRenderTarget(int width, int height, int colorFormat,
                                             int depthFormat, const QString& name) = 0;
    // GetRenderTarget for a target whose colour texture gets mip maps (GenerateMipmaps):
    // the budget counts its levels from the request on.
    CRenderTargetPtr GetMipmappedRenderTarget(int width, int height, int colorFormat,
                                              int depthFormat, const QString& name);
    // A target of the frame itself, and only that: the picture of the scenes on screen, the
    // layers under a post-processing scene, the pictures of the transition the playlist
    // shows; a few, of the window's size. The memory budget never refuses it for what the
    // nodes hold (it still counts, so the nodes' requests see it), and it is neither
    // trimmed nor deleted to make room for a node's request: the next frame wants it again.
    // Null only where GetRenderTarget refuses the size.
    CRenderTargetPtr GetFrameTarget(int width, int height, int colorFormat, int depthFormat,
                                    const QString& name);
    // The start of a frame (see the class comment).
    void BeginFrame() { ++m_Frame; }
    // Deletes the free frame targets: the window's size changed, and the next frame asks
    // for its targets at the new size.
    void DeleteFreeFrameTargets();
    // GetTexture and GetRenderTarget for a requester that asks again at every step or frame
    // (a node): its refusal lines come once for its own stretch of refusals (see
    // CRefusalStretch), which notes the outcome. The stretch stays the requester's. A target
    // with `mipmaps` is asked as GetMipmappedRenderTarget asks it.
    CTexturePtr GetTextureFor(CRefusalStretch& requester, int width, int height, int depth,
                              int format, int kind);
    CRenderTargetPtr GetRenderTargetFor(CRefusalStretch& requester, int width, int height,
                                        int colorFormat, int depthFormat, const QString& name,
                                        bool mipmaps = false);
    virtual void ReleaseRenderTarget(CRenderTarget* target);
    virtual void ReleaseTexture(CTexture* texture);

    static constexpr int kMaxFreeObjects = 256;
    static constexpr int64_t kMaxFreeBytes = kSizeBudgetBytes;

    // The memory budget across the scene's nodes (util/memorybudget.h), asked before a
    // new texture or target is made (a pooled one costs nothing new). When the new object
    // does not fit beside everything held, the free objects other than the frame's
    // targets are deleted first, if that makes room; if it does not, the request is
    // refused (the free objects stay), with one line for a stretch of refusals: the
    // requester's stretch for a request of GetTextureFor or GetRenderTargetFor; for any
    // other request the manager's own, which logs again only after a request the budget
    // granted. A request of GetFrameTarget is admitted whatever the nodes hold (and ends no
    // stretch).
    bool AdmitTexture(int width, int height, int depth, int format, int kind);
    bool AdmitRenderTarget(int width, int height, int colorFormat, int depthFormat,
                           const QString& name);
    // Whether a request for this texture would be granted now: a free one with its keys
    // is pooled, or its bytes fit the memory budget once the free objects a request may
    // delete are gone. A node whose texture was refused asks again only then, not in every
    // step: nothing but memory given back can change the answer.
    bool CouldMakeTexture(int width, int height, int depth, int format, int kind) const;
    // The same for a render target of GetRenderTarget (of GetMipmappedRenderTarget with
    // `mipmaps`).
    bool CouldMakeRenderTarget(int width, int height, int colorFormat, int depthFormat,
                               bool mipmaps = false) const;
    // Bytes of memory the manager's textures and targets hold (used and free): each
    // texture's texels and the system-memory copy of the kinds that keep one, each
    // target's colour and depth buffers, and the mip levels of a colour texture that has
    // them or was asked for with them (a third more).
    int64_t HeldBytes() const;
    // Tells the memory budget what the manager holds now (as after a colour texture got its
    // mip levels), plus `pending` bytes about to be made.
    void PublishHeldBytes(int64_t pending = 0);

    bool Init();
    // Logs targets still in use, then deletes every free target and texture.
    void Free();
    void InvalidateDevice() { Free(); }

    CRenderContext* m_pRenderContext;
    QList<CTexture*> m_UsedTextures;
    QList<CTexture*> m_FreeTextures;
    QList<CRenderTarget*> m_UsedRenderTargets;
    QList<CRenderTarget*> m_FreeRenderTargets;

protected:
    // Deletes the free objects that a node's request may take the room of: not a target
    // between a Begin and End, nor one of the frame's.
    void DeleteFreeObjects();
    // Bytes of those objects.
    int64_t DeletableFreeBytes() const;
    // Whether `bytes` more fit the memory budget, deleting those free objects first when
    // they do not fit otherwise and do without them. A frame's request fits always.
    bool FitsMemoryBudget(int64_t bytes);
    // Puts a released object on its free list and trims the list.
    template <typename T> void Pool(QList<T*>& free, T* object);
    // Whether the trim keeps this free object whatever the bounds.
    bool Spared(const CTexture* texture) const;
    bool Spared(const CRenderTarget* target) const;
    int64_t m_PublishedBytes = 0;
    // Whether a refusal line of this kind is due: the requester's stretch decides for a
    // request of GetTextureFor or GetRenderTargetFor, otherwise `managerLogged` (then set).
    bool TakeRefusalLine(CRefusalStretch::ELine line, bool& managerLogged);
    bool m_MemoryLogged = false;
    bool m_FrameRequest = false;             // inside GetFrameTarget
    bool m_MipmapRequest = false;            // inside GetMipmappedRenderTarget
    CRefusalStretch* m_pRequester = nullptr; // inside GetTextureFor or GetRenderTargetFor
    int64_t m_Frame = 0;                     // frames begun; 0 before the first

    // A free object with exactly these keys, moved to the used list, or null: what every
    // manager's request looks for before it makes an object.
    CTexturePtr TakeFreeTexture(int width, int height, int depth, int format, int kind);
    CRenderTargetPtr TakeFreeRenderTarget(int width, int height, int colorFormat, int depthFormat);
    // A handle whose last release returns the texture or target to this pool.
    CTexturePtr MakeTextureHandle(CTexture* texture);
    CRenderTargetPtr MakeRenderTargetHandle(CRenderTarget* target);
};

// A node's render targets asked for at every frame or step (filter passes, render to
// texture). Once the memory budget refused one, a request with its keys is made again only
// when the pool could give it (CouldMakeRenderTarget), not at every frame: nothing but
// memory given back changes the answer. The manager's refusal lines come once for the
// node's stretch of refusals (CRefusalStretch), whatever sizes it asks for. Main thread
// only.
class CTargetRequests {
public:
    // The manager's target, or null (without a manager, or while the refused request's keys
    // could not be granted). With `mipmaps` the node makes mip maps of its colour texture.
    CRenderTargetPtr Get(CTextureManager* manager, int width, int height, int colorFormat,
                         int depthFormat, const QString& name, bool mipmaps = false);

    // Whether the node logged its own refusal line.
    bool m_Logged = false;

private:
    CRefusalStretch m_Refusals;
    // The last refused request: requests with other keys are still made (the granted ones
    // of the passes before it come from the pool).
    bool m_Refused = false;
    int m_Width = 0;
    int m_Height = 0;
    int m_ColorFormat = 0;
    int m_DepthFormat = 0;
};

// Size classes that texture nodes offer for render targets: -1 takes the explicit size,
// 1..5 scale by 1/2 .. 1/32, anything else keeps the size. The width ends at least 1, the
// height at least 2.
void ApplyRenderTargetSizeClass(int widthClass, int heightClass, int explicitWidth,
                                int explicitHeight, int& width, int& height);
