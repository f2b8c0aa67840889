#pragma once
// CNTFile ("FileTexture", group 4): an image file as a static texture, or six image
// files as a cube map (any name holding "-": the faces are the part before the first
// "-" followed by "-posx.jpg" .. "-negz.jpg").
//
// Names are relative to the application folder (where the shipped "data/" lives) and
// cannot leave it: absolute names, ".." and links that lead outside are refused. A
// changed name is probed (FreeImage; a missing file is retried with the extension
// ".jpg") and, when it loads, the texture is rebuilt in the same step: 2D images
// through Qt's readers (".dds" read as ".jpg"), cube faces through FreeImage.
// Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"

#include <QString>

class CNodeInfo;
class CPortString;
class CPortTexture;
struct SDecodedImage;

class CNTFile : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    // Loads the image (or the six faces) into a texture of the current device; true
    // when a texture was made (also the 32 x 32 transparent one for an image that
    // does not decode).
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;

    // The file a stored name stands for: '\' as '/', relative to the application
    // folder (the current folder without an application object). False, with a log
    // line, for an empty name, an absolute name, a ".." step, or a file that lies
    // outside the folder once links are followed.
    static bool ResolvePath(const QString& name, QString& path);

private:
    bool Probe(const QString& name, int& height);
    bool LoadCube(CRender* render, const QString& name);
    bool Load2D(CRender* render, const QString& name);

    CPortString* m_pFilename = nullptr;
    CPortTexture* m_pTexture = nullptr;
};
