// Declaration of the shaper slots: records and editor pages.
#include "engine/instance_text.h"
#include "params/parameter_registry.h"
#include "stages/shaper.h"

// Declares one shaper slot's parameter records and editor layout, after first setting the block's
// defaults: shape 0, drive 0, mix 0.8 and gain 1, with `on` left as it is. The switch record comes
// first in its own row, and its writes mark `changed`. A PageSwitchGroup keyed on `on` then holds
// two pages. The off page, S%dOffTab, has a single "off" element. The on page, S%dOnTab, has one
// brace-scoped row each for shape (a choice of the ten items in ShaperShape order), drive, mix and
// gain. Gain alone has an empty short name and an exponential curve.
void registerShaperParameters(ShaperParams* p, int32_t index, const char* name, ParameterRegistry* registry) {
    p->shape = 0.0f;
    p->drive = 0.0f;
    p->mix = 0.8f;
    p->gain = 1.0f;
    ColumnGroup outer(*registry);
    {
        RowGroup row(*registry);
        registry->add(12, 12, formatInstanceText("S%dO|Shaper %d On|Shaper %s On", index, name), "on", &p->on, Stepped,
                      0.5f, 0.5f, &p->changed);
    }
    PageSwitchGroup onOff(*registry, "onOff", &p->on);
    {
        RowGroup offPage(*registry);
        registry->nameLastEntry(formatInstanceText("S%dOffTab", index, name));
        registry->addLayoutEntry(Element, "off", 1, 1, nullptr, "");
    }
    ColumnGroup onPage(*registry);
    registry->nameLastEntry(formatInstanceText("S%dOnTab", index, name));
    {
        RowGroup row(*registry);
        ParameterRecord& shape =
            registry->add(64, 8, formatInstanceText("S%dS|Shaper %d Shape|Shaper %s Shape", index, name), "shape",
                          &p->shape, Stepped, 4.5f, 4.5f, nullptr);
        shape.setItems("Soft|Hard|HF0|TanH|HF2|Sine|Rct|Bit|Clip|Rate");
        shape.choiceFlag = 1;
    }
    {
        RowGroup row(*registry);
        registry->add(24, 24, formatInstanceText("S%dD|Shaper %d Drive|Shaper %s Drive", index, name), "drive",
                      &p->drive, Linear, 0.5f, 0.5f, nullptr);
    }
    {
        RowGroup row(*registry);
        registry->add(64, 8, formatInstanceText("S%dM|Shaper %d Mix|Shaper %s Mix", index, name), "mix", &p->mix,
                      Linear, 0.5f, 0.5f, nullptr);
    }
    RowGroup row(*registry);
    registry->add(64, 8, formatInstanceText("S%dG|Shaper %d Gain|Shaper %s Gain", index, name), "", &p->gain,
                  Exponential, 1.0f, 3.0f, nullptr);
}
