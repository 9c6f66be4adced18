/*
 * Serves as the base for sources that process another source. Format and amplitude limit are
 * copied from the input once; position, length, seeking, control messages and streaming waits go
 * straight to it. No position is kept here, so whoever else moves the input moves this stream too.
 */
#include <llib/sound/lsoundprocessbase.h>

LSoundProcessBase::LSoundProcessBase(const LSoundSource& input)
    : LSoundSourceBase(input->GetSampleRate(), input->GetChannels(), input->GetMaxAmplitude()), m_input(input)
{
    if (!input->IsOK()) nState = kSoundStateBadInput;
}

long long LSoundProcessBase::GetPositionSample() const { return m_input->GetPositionSample(); }

long long LSoundProcessBase::GetEndSample() const { return m_input->GetEndSample(); }

void LSoundProcessBase::Seek(long long frame) { m_input->Seek(frame); }

bool LSoundProcessBase::ControlMessage(int code, long* value) { return m_input->ControlMessage(code, value); }

long long LSoundProcessBase::AdjustRelativeOffset(long long offset, long long position)
{
    return m_input->AdjustRelativeOffset(offset, position);
}

bool LSoundProcessBase::IsStreaming() const { return m_input->IsStreaming(); }

void LSoundProcessBase::WaitForStreamingData(int milliseconds) { m_input->WaitForStreamingData(milliseconds); }
