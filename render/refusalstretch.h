#pragma once
// CRefusalStretch: what one requester of the texture pool keeps of the refusals of its
// requests. A node asks for its texture or targets at every step or frame (a filter's
// passes, a render-to-texture target whose size follows the time): refused there, it would
// log at every step. Each kind of refusal line comes once for the requester's stretch of
// refusals, whatever other requesters are granted meanwhile and whatever sizes it asks for,
// and again only after the stretch ended.
//
// The stretch ends once the requester was granted: once a pass (an update step or the
// drawing of a frame, WorkClock::PassCount) gave it every request it made there. A pass in
// which one request was granted and a later one refused ends nothing: a filter whose first
// pass comes from the pool while its second does not fit is refused at every frame.
//
// The requester owns it (one per node or per node's set of requests) and hands it to
// CTextureManager::GetTextureFor or GetRenderTargetFor. Main thread only.
class CRefusalStretch {
public:
    // The lines of a refusal, each due once a stretch: the memory budget's, and the device's
    // for a render target of a size it cannot draw.
    enum ELine { LINE_Memory, LINE_Size, LINE_Count };

    // The outcome of a request (GetTextureFor and GetRenderTargetFor note theirs).
    void NoteGranted();
    void NoteRefused();
    // True when the line is due: at its first ask in a stretch, which marks it logged.
    bool TakeLine(ELine line);

private:
    // Once a pass after the last one that made requests has begun, ends the stretch if that
    // pass gave every request it made.
    void FollowPass();

    unsigned m_Pass = 0;    // the pass of the last outcome noted
    bool m_Granted = false; // a request of that pass was granted
    bool m_Refused = false; // one was refused
    bool m_Logged[LINE_Count] = {};
};
