// libFuzzer entry that runs scene graphs: the input becomes a small scene (nodes of any
// registered type, any connections the type rules allow, self-connections and cycles
// included, port values from the whole range with extremes, NaN and infinities, texts
// with expressions and shader code), which then runs several update steps, render-queue
// fills and draws. Nothing may crash, hang, exhaust memory or trip a sanitizer.
//
// The renderer keeps buffers and textures in memory (no GL context): nodes take the
// path of a GL run up to the draw calls, which draw nothing; render targets and
// compiled effects do not exist, as on a device that cannot make them.
//
// Input (read from the front; missing bytes read as 0):
//   u8 node count (1 + n % kMaxNodes), then per node a u16 type index (modulo the
//   registered types);
//   u8 value count, then per value: u8 node, u8 input port (both modulo), the value in
//   the port's own form (see ReadValue);
//   u8 connection count, then per connection: u8 source node, u8 destination node,
//   u8 destination input, u8 source output among those the type rules allow;
//   u8 step count (1 + n % 8), then per step: u8 time step (from kSteps), u8 flags
//   (1 draw, 2 restart, 4 device lost and restored).
// A scene that has no Screen node gets one first, so that the graph is reached.
// GLIMRA_FUZZ_MAKE_SEEDS=<folder> (with the scene files as arguments) writes the input
// that rebuilds each scene file and exits: the shipped scenes become seeds.
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "ports/port.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "render/rendercontext.h"
#include "render/texturemanager.h"
#include "scene/fuzz/memoryrender.h"
#include "scene/scene.h"
#include "util/workclock.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kMaxNodes = 48;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A value's selector byte: below the table's size an entry of the table, below 128 the
// integer selector - 64, otherwise four raw bytes follow (for floats, the bits).
const float kFloats[] = {0.0f,    -0.0f,    1.0f,        -1.0f,   0.5f,   2.0f,   10.0f, 100.0f,
                         1000.0f, 1e4f,     1e5f,        1e6f,    1e9f,   -1e9f,  1e-7f, 1e-38f,
                         3.4e38f, -3.4e38f, kInf,        -kInf,   kNaN,   0.001f, 0.01f, 0.1f,
                         4096.0f, 65536.0f, 16777217.0f, -100.0f, 179.0f, 360.0f};
constexpr int kFloatCount = int(sizeof(kFloats) / sizeof(kFloats[0]));
// clang-format off
const int kInts[] = {0, 1, -1, 2, 3, 4, 7, 8, 16, 64, 100, 255, 256, 1000, 4096, 10000, 65535,
                     65536, 100000, 1 << 20, 1 << 24, 1 << 30, -100, -65536, 2147483647,
                     -2147483647 - 1};
// clang-format on
constexpr int kIntCount = int(sizeof(kInts) / sizeof(kInts[0]));
// Texts: a selector below kTextCount picks one of these (expressions, shader code, file
// names), 254 makes a run of one character (a length, then the character), any other
// reads a 16-bit length and that many bytes.
const char* const kTexts[] = {
    "",
    "x = sin(time)",
    "pos.x = rand(); pos.y = rand(); col.r = x; col.a = 1",
    "col.r = x; col.g = y; col.b = z; col.a = 1",
    "a = 1/0",
    "a = 10^400; b = a - a",
    ("length(length(length(length(length(length(length(length(length(length(length(length("
     "1,0),0),0),0),0),0),0),0),0),0),0),0)"),
    "scale.x = 1e30; rot.y = 1e30; pos.z = -1e30",
    "pos.x = pointnr; vel.x = 1e38",
    "Hello\r\nworld!",
    "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(Texture1, uv); }",
    "#include \"shader.cgh\"\nfloat4 PS(VS_OUTPUT vi) : COLOR { return vi.color; }",
    "data/noise.png",
    "../../../../etc/passwd",
    "%H:%M:%S",
};
constexpr int kTextCount = int(sizeof(kTexts) / sizeof(kTexts[0]));
// Update steps in seconds, as the scene manager passes them.
const float kSteps[] = {1.0f / 30.0f, 1.0f / 60.0f, 0.0f, 0.1f, 0.5f, 2.0f, 1e-6f, 1.0f / 30.0f};
constexpr int kStepCount = int(sizeof(kSteps) / sizeof(kSteps[0]));

class CReader {
public:
    CReader(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}
    uint8_t U8() { return m_At < m_Size ? m_pData[m_At++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    float Float()
    {
        const uint8_t selector = U8();
        if (selector < kFloatCount)
            return kFloats[selector];
        if (selector < 128)
            return float(int(selector) - 64);
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    int Int()
    {
        const uint8_t selector = U8();
        if (selector < kIntCount)
            return kInts[selector];
        if (selector < 128)
            return int(selector) - 64;
        return int(U32());
    }
    QString Text()
    {
        const uint8_t selector = U8();
        if (selector < kTextCount)
            return QString::fromLatin1(kTexts[selector]);
        // Long texts from a few bytes: up to 2^25 copies of one character.
        if (selector == 254) {
            const int count = int(U32() % (uint32_t(1) << 25));
            return QString(count, QLatin1Char(char(U8())));
        }
        const int length = U16() % 4096;
        QByteArray bytes;
        for (int i = 0; i < length && m_At < m_Size; ++i)
            bytes.append(char(U8()));
        return QString::fromLatin1(bytes);
    }

private:
    const uint8_t* m_pData;
    size_t m_Size;
    size_t m_At = 0;
};

// Writes what CReader reads back (for the seeds made from scene files).
class CWriter {
public:
    void U8(int v) { m_Bytes.push_back(uint8_t(v)); }
    void U16(int v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v)
    {
        U16(int(v & 0xFFFF));
        U16(int(v >> 16));
    }
    void Float(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U8(255);
        U32(bits);
    }
    void Int(int v)
    {
        U8(255);
        U32(uint32_t(v));
    }
    void Text(const QString& text)
    {
        const QByteArray bytes = text.toLatin1().left(4095);
        U8(255);
        U16(bytes.size());
        for (char c : bytes)
            U8(uint8_t(c));
    }
    std::vector<uint8_t> m_Bytes;
};

bool IsValuePort(const CPort* port)
{
    switch (port->m_Type) {
    case EPT_Bool:
    case EPT_Int:
    case EPT_Float:
    case EPT_Color:
    case EPT_String:
    case EPT_Rect:
    case EPT_Vector:
        return true;
    default:
        return false;
    }
}

// Sets the port as a connection would: limits do not apply.
void ReadValue(CReader& in, CPort* port)
{
    switch (port->m_Type) {
    case EPT_Bool:
        static_cast<CPortBool*>(port)->m_Value = (in.U8() & 1) != 0;
        break;
    case EPT_Int:
        static_cast<CPortInt*>(port)->m_Value = in.Int();
        break;
    case EPT_Float:
        static_cast<CPortFloat*>(port)->m_Value = in.Float();
        break;
    case EPT_Color:
        for (float& c : static_cast<CPortColor*>(port)->m_Value)
            c = in.Float();
        break;
    case EPT_Vector:
        for (float& c : static_cast<CPortVector*>(port)->m_Value)
            c = in.Float();
        break;
    case EPT_Rect: {
        auto* rect = static_cast<CPortRect*>(port);
        for (CPortFloat* c : {&rect->m_X, &rect->m_Y, &rect->m_W, &rect->m_H}) {
            c->m_Value = in.Float();
            c->m_Changed = true;
        }
        break;
    }
    case EPT_String:
        static_cast<CPortString*>(port)->m_Value = in.Text();
        break;
    default:
        return;
    }
    port->m_Changed = true;
}

void WriteValue(CWriter& out, CPort* port)
{
    switch (port->m_Type) {
    case EPT_Bool:
        out.U8(static_cast<CPortBool*>(port)->m_Value ? 1 : 0);
        break;
    case EPT_Int:
        out.Int(static_cast<CPortInt*>(port)->m_Value);
        break;
    case EPT_Float:
        out.Float(static_cast<CPortFloat*>(port)->m_Value);
        break;
    case EPT_Color:
        for (float c : static_cast<CPortColor*>(port)->m_Value)
            out.Float(c);
        break;
    case EPT_Vector:
        for (float c : static_cast<CPortVector*>(port)->m_Value)
            out.Float(c);
        break;
    case EPT_Rect: {
        auto* rect = static_cast<CPortRect*>(port);
        for (CPortFloat* c : {&rect->m_X, &rect->m_Y, &rect->m_W, &rect->m_H})
            out.Float(c->m_Value);
        break;
    }
    case EPT_String:
        out.Text(static_cast<CPortString*>(port)->m_Value);
        break;
    default:
        break;
    }
}

bool Compatible(const CPort* output, const CPort* input)
{
    const auto numeric = [](int type) {
        return type == EPT_Bool || type == EPT_Int || type == EPT_Float;
    };
    return output->m_Type == input->m_Type || (numeric(output->m_Type) && numeric(input->m_Type));
}

// The outputs of source that may feed input, in list order.
std::vector<CPort*> Sources(CNode* source, const CPort* input)
{
    std::vector<CPort*> ports;
    for (CPort* output : source->m_OutPorts)
        if (Compatible(output, input))
            ports.push_back(output);
    return ports;
}

class CMemTexture : public CTexture {
public:
    CMemTexture(int w, int h, int d, int format, int kind) : CTexture(w, h, d, format, kind)
    {
        int64_t texels = std::max(w, 1);
        if (GetShape() == TS_2D || GetShape() == TS_Cube)
            texels *= std::max(h, 1);
        else if (GetShape() == TS_3D)
            texels *= int64_t(std::max(h, 1)) * std::max(d, 1);
        m_Bytes.assign(size_t(texels) * 4, 0);
    }
    unsigned char* Lock() override { return m_Bytes.data(); }
    void Unlock(int) override {}
    std::vector<unsigned char> m_Bytes;
};

// Textures in memory; no render targets (a device that cannot make them).
class CMemTextureManager : public CTextureManager {
public:
    explicit CMemTextureManager(CRenderContext* context) : CTextureManager(context) {}
    CTexturePtr GetTexture(int w, int h, int d, int format, int kind) override
    {
        auto* texture = new CMemTexture(w, h, d, format, kind);
        texture->m_pManager = this;
        m_UsedTextures.append(texture);
        return MakeTextureHandle(texture);
    }
    CRenderTargetPtr GetRenderTarget(int, int, int, int, const QString&) override
    {
        return CRenderTargetPtr();
    }
};

// The fuzzers' memory renderer with textures in memory too.
class CMemRender : public CMemoryRender {
public:
    CMemRender()
    {
        m_CurrentSection = m_VirtualScreen;
        m_Context.m_pTextureManager = new CMemTextureManager(&m_Context);
        m_pRenderContext = &m_Context;
    }
    ~CMemRender() override { m_pRenderContext = nullptr; }

    CRenderContext m_Context; // deletes the manager
};

const std::vector<CNodeInfo*>& Types()
{
    return CNodeFactory::GetInstance()->GetNodeInfos();
}

int TypeIndex(const QString& type)
{
    const std::vector<CNodeInfo*>& types = Types();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i]->m_Type == type)
            return int(i);
    return -1;
}

void Run(const uint8_t* data, size_t size)
{
    static CMemRender s_Render;
    CReader in(data, size);
    const std::vector<CNodeInfo*>& types = Types();
    CScene scene;
    std::vector<CNode*> nodes;
    const int count = 1 + in.U8() % kMaxNodes;
    std::vector<int> picked;
    bool screen = false;
    for (int i = 0; i < count; ++i) {
        const int type = in.U16() % int(types.size());
        picked.push_back(type);
        screen = screen || types[size_t(type)]->m_Type == QLatin1String("Screen");
    }
    if (!screen)
        nodes.push_back(scene.CreateNode(QStringLiteral("Screen")));
    for (int type : picked)
        if (CNode* node = scene.CreateNode(types[size_t(type)]->m_Type))
            nodes.push_back(node);
    const int n = int(nodes.size());

    const int values = in.U8();
    for (int v = 0; v < values; ++v) {
        CNode* node = nodes[size_t(in.U8() % n)];
        if (node->m_InPorts.empty()) {
            in.U8();
            continue;
        }
        CPort* port = node->m_InPorts[in.U8() % node->m_InPorts.size()];
        if (IsValuePort(port))
            ReadValue(in, port);
    }

    const int connections = in.U8();
    for (int c = 0; c < connections; ++c) {
        CNode* source = nodes[size_t(in.U8() % n)];
        CNode* target = nodes[size_t(in.U8() % n)];
        const uint8_t inIndex = in.U8();
        const uint8_t outIndex = in.U8();
        if (target->m_InPorts.empty())
            continue;
        CPort* input = target->m_InPorts[inIndex % target->m_InPorts.size()];
        const std::vector<CPort*> outputs = Sources(source, input);
        if (outputs.empty())
            continue;
        CPort* output = outputs[outIndex % outputs.size()];
        scene.Connect(source->GetName() + "." + output->m_Name,
                      target->GetName() + "." + input->m_Name);
    }

    // Warm-up runs whole passes of its own; a few are enough here.
    scene.m_WarmupTime = 0.1f;
    // The restore, every step and every draw are passes of the work clock, as the
    // player's are: work bounded by a step's count (expressions, processor fills) pays
    // per step, not per size or per item.
    WorkClock::StartPass();
    scene.RestoreDevice(&s_Render);
    const int steps = 1 + in.U8() % 8;
    for (int s = 0; s < steps; ++s) {
        const float dt = kSteps[in.U8() % kStepCount];
        const uint8_t flags = in.U8();
        if (flags & 2)
            scene.Restart();
        WorkClock::StartPass();
        scene.Update(dt, &s_Render);
        if (flags & 4) {
            scene.InvalidateDevice(&s_Render);
            scene.RestoreDevice(&s_Render);
        }
        if (flags & 1 || s == steps - 1) {
            WorkClock::StartPass();
            scene.Draw(&s_Render);
            scene.FrameFinished();
        }
    }
    scene.InvalidateDevice(&s_Render);
}

// The input that rebuilds the scene file's graph: its nodes, every value port as it was
// read, its connections, then four steps with draws.
bool MakeSeed(const QString& file, const QString& folder)
{
    CScene scene;
    if (!scene.Load(file))
        return false;
    std::vector<CNode*> nodes;
    for (CNode* node : scene.GetNodes())
        if (nodes.size() < size_t(kMaxNodes))
            nodes.push_back(node);
    CWriter out;
    out.U8(int(nodes.size()) - 1);
    for (CNode* node : nodes)
        out.U16(TypeIndex(node->GetTypeName()));
    struct SValue {
        int node, port;
    };
    std::vector<SValue> values;
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t p = 0; p < nodes[i]->m_InPorts.size(); ++p)
            if (IsValuePort(nodes[i]->m_InPorts[p]) && values.size() < 255)
                values.push_back({int(i), int(p)});
    out.U8(int(values.size()));
    // The fuzzer adds a Screen first only to scenes without one; loaded scenes have one.
    for (const SValue& v : values) {
        out.U8(v.node);
        out.U8(v.port);
        WriteValue(out, nodes[size_t(v.node)]->m_InPorts[size_t(v.port)]);
    }
    std::vector<uint8_t> links;
    for (size_t t = 0; t < nodes.size(); ++t) {
        for (size_t p = 0; p < nodes[t]->m_InPorts.size(); ++p) {
            CPort* input = nodes[t]->m_InPorts[p];
            if (!input->IsConnected())
                continue;
            CPort* output = input->GetSource();
            size_t s = 0;
            while (s < nodes.size() && nodes[s] != output->m_pOwner)
                ++s;
            if (s == nodes.size())
                continue;
            const std::vector<CPort*> outputs = Sources(nodes[s], input);
            size_t o = 0;
            while (o < outputs.size() && outputs[o] != output)
                ++o;
            if (o == outputs.size() || links.size() / 4 >= 255)
                continue;
            links.insert(links.end(), {uint8_t(s), uint8_t(t), uint8_t(p), uint8_t(o)});
        }
    }
    out.U8(int(links.size() / 4));
    out.m_Bytes.insert(out.m_Bytes.end(), links.begin(), links.end());
    out.U8(3);
    for (int s = 0; s < 4; ++s) {
        out.U8(0);
        out.U8(1);
    }
    QFile seed(folder + "/" + QFileInfo(file).completeBaseName() + ".bin");
    if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    seed.write(reinterpret_cast<const char*>(out.m_Bytes.data()), qint64(out.m_Bytes.size()));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A reference for the whole run: the registry is built once.
    CNodeFactory::GetInstance()->Init();
    if (const char* folder = std::getenv("GLIMRA_FUZZ_MAKE_SEEDS")) {
        int made = 0;
        for (int i = 1; i < *argc; ++i) {
            const QString file = QString::fromLocal8Bit((*argv)[i]);
            if (file.endsWith(".zqc") || file.endsWith(".zqs"))
                made += MakeSeed(file, QString::fromLocal8Bit(folder)) ? 1 : 0;
        }
        std::printf("scene_run: %d seeds made\n", made);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}
