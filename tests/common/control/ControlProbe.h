#pragma once
// The service side of the tests' probe object: Add counts up.

#include "rep_ControlProbe_merged.h"

class ControlProbe : public ControlProbeSimpleSource
{
    Q_OBJECT

public:
    using ControlProbeSimpleSource::ControlProbeSimpleSource;

    void Add(int amount) override { setCount(count() + amount); }
};
