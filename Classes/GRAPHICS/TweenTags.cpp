// lytween, lytweendel, tweenset and /tweenset.
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/LayerTags.h"
#include "GRAPHICS/TTween.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {
namespace layertags {

namespace {

using Setter = std::function<void(int)>;

// Resumes only a script still in a condition wait, so any other state set since then is kept.
void ResumeScript(CVelmora& engine) {
    if (engine.Caret().state == STATE_CONDITION_WAIT) engine.SetState(STATE_RUNNING);
}

// Releases a script that waits on a tween which was stopped rather than completed (its layer was
// deleted): otherwise the wait would never end.
class CSyncWatch : public ITween {
public:
    CSyncWatch(CVelmora& engine, CLayerSystem& system, CTweenRegistry::Handle watched)
        : m_engine(engine), m_system(system), m_watched(watched) {}
    // Polled like a tween. It returns false while the watched tween is registered. Once that tween
    // is gone, the watcher stops itself, releases the wait, and returns true.
    bool Update(uint32_t) override {
        if (m_stopped) return true;
        if (CTweenRegistry::GetInstance().IsAlive(m_watched)) return false;
        m_stopped = true;
        // The check keeps a watcher of an older tween from releasing a wait that belongs to a
        // newer sync tween.
        if (m_system.GetSyncTween() == m_watched) {
            m_system.SetSyncTween(0);
            ResumeScript(m_engine);
        }
        return true;
    }
    void Stop() override { m_stopped = true; }
    void Finish() override { m_stopped = true; }

private:
    CVelmora& m_engine;
    CLayerSystem& m_system;
    CTweenRegistry::Handle m_watched;
    bool m_stopped = false;
};

// The tween holds the object weakly: a deleted layer simply stops being moved.
Setter MakeSetter(const std::shared_ptr<IDisplayObject>& target, const std::string& param) {
    using Member = void (IDisplayObject::*)(int);
    // An unknown property gives an empty Setter, which Lytween reports and skips.
    Member member = param == "left"     ? &IDisplayObject::SetLeft
                    : param == "top"    ? &IDisplayObject::SetTop
                    : param == "alpha"  ? &IDisplayObject::SetAlpha
                    : param == "rotate" ? &IDisplayObject::SetRotate
                    : param == "xscale" ? &IDisplayObject::SetXScale
                    : param == "yscale" ? &IDisplayObject::SetYScale
                                        : nullptr;
    if (!member) return Setter();
    std::weak_ptr<IDisplayObject> weak = target;
    return [weak, member](int value) {
        if (std::shared_ptr<IDisplayObject> object = weak.lock()) ((*object).*member)(value);
    };
}

// Missing or unparsable text gives whatever ParseInt yields for it; the result is then limited as
// below.
int ParseCount(const CScriptBlock& b, const char* key) {
    long long count = CVelmoraLayer::ParseInt(Param(b, key));
    // Any negative count plays forever, as -1 does; other negatives would count down for ever.
    return count < 0 ? -1 : static_cast<int>(count);
}

class CTweenTags {
public:
    CTweenTags(CVelmora& engine, CLayerSystem& system) : m_engine(engine), m_system(system) {}
    // The most tweens one open tweenset collects before further ones are dropped.
    static constexpr size_t kMaxTweenSet = 10000;

    bool Lytween(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        // A leading '~' names a message layer. The rest of the id, after it, is what is looked up.
        const bool message = !id.empty() && id[0] == '~';
        std::shared_ptr<IDisplayObject> target;
        if (message) {
            target = m_system.FindMessageLayer(id.substr(1));
        } else if (std::shared_ptr<CVelmoraLayer> node = m_system.FindLayer(id)) {
            // A layer's tween moves its pending content.
            target = node->GetPendingContent();
        }
        if (!target) {
            LogLayerNotFound(m_engine, b, id);
            return false;
        }
        const std::string param = Param(b, "param");
        Setter setter = MakeSetter(target, param);
        if (!setter) {
            m_engine.Log(2, "%s(%d): [%s param=\"%s\"] 指定されたプロパティはトゥイーンできません。",
                         m_engine.Caret().file.c_str(), b.line, b.command.c_str(), param.c_str());
            return false;
        }
        const bool scale = param == "xscale" || param == "yscale";
        // xscale and yscale are given in percent and converted with PercentToFixed; other
        // properties are used as parsed.
        auto value = [&](const char* key) {
            long long v = CVelmoraLayer::ParseInt(Param(b, key));
            return scale ? CVelmoraLayer::PercentToFixed(v) : static_cast<int>(v);
        };
        // A negative duration or delay becomes 0.
        auto millis = [&](const char* key) {
            long long v = CVelmoraLayer::ParseInt(Param(b, key));
            return static_cast<uint32_t>(v < 0 ? 0 : v);
        };
        const int from = value("from"), to = value("to");
        int repeat = 0, yoyo = 0;
        // Only the first present of loop, repeat and yoyo is used, and loop means the same as
        // repeat.
        if (Has(b, "loop"))
            repeat = ParseCount(b, "loop");
        else if (Has(b, "repeat"))
            repeat = ParseCount(b, "repeat");
        else if (Has(b, "yoyo"))
            yoyo = ParseCount(b, "yoyo");
        CTweenQueue* tweenSet = m_system.GetOpenTweenSet();
        if (tweenSet && tweenSet->GetSize() >= kMaxTweenSet) {
            // An open set whose /tweenset never comes (a loop inside it) would grow without end.
            if (m_fullSetNoted != tweenSet)
                m_engine.Log(1,
                             "%s(%d): [%s] tweensetの中のトゥイーンが %zu "
                             "個に達したため、以降は無視されます。/tweensetタグがないか確認してください。",
                             m_engine.Caret().file.c_str(), b.line, b.command.c_str(), kMaxTweenSet);
            // Recorded so that an overflowing set is logged once, not once per dropped tween.
            m_fullSetNoted = tweenSet;
            return false;
        }
        // Waiting inside an open tweenset block would never reach the /tweenset that starts it.
        const bool sync = Has(b, "sync") && Param(b, "sync") != "0" && !tweenSet && !m_system.IsReplaying();
        // delete is ignored on a sync tween.
        const bool remove = !sync && Has(b, "delete") && Param(b, "delete") != "0";

        auto tween = std::make_shared<TTween<int>>(setter, from, to, millis("msec"), millis("delay"));
        tween->SetEase(EaseTypeFromName(Param(b, "ease")));
        tween->SetRepeat(repeat);
        tween->SetYoyo(yoyo);
        // The handle is known only after Register, which comes after the completion is installed,
        // so the lambda reads it through this shared value.
        auto handle = std::make_shared<CTweenRegistry::Handle>(0);
        if (sync) {
            CLayerSystem* system = &m_system;
            CVelmora* engine = &m_engine;
            tween->SetCompletion([system, engine, handle] {
                // Ignored when the handle is unset, or when another tween has since become the
                // sync tween.
                if (*handle == 0 || system->GetSyncTween() != *handle) return;
                system->SetSyncTween(0);
                ResumeScript(*engine);
            });
        } else if (remove && !message && id != "!") {
            CLayerSystem* system = &m_system;
            tween->SetCompletion([system, id] { system->DeleteLayer(id); });
        }

        // Inside a set the tween is only queued, and the id is kept for the set.
        if (tweenSet) {
            tweenSet->Push(tween);
            m_system.RememberTweenSetId(id);
        } else {
            // Outside a set the start value is applied at once, so the object does not show its
            // old value during the delay.
            setter(from);
            CTweenRegistry& registry = CTweenRegistry::GetInstance();
            *handle = registry.Register(tween);
            m_system.AttachTween(id, *handle);
            if (sync) {
                m_system.SetSyncTween(*handle);
                // The watcher is owned by the layer system and ends the wait if the tween is
                // stopped instead of completed.
                m_system.AddOwnedTween(
                    registry.Register(std::make_shared<CSyncWatch>(m_engine, m_system, *handle)));
                m_engine.SetState(STATE_CONDITION_WAIT);
            }
        }

        // A saved game restores the end state of a finite tween; an endless or deleting one starts again.
        if (repeat != -1 && yoyo != -1 && !remove) {
            CScriptBlock prop(ScriptBlockType::Tag, b.line, "lyprop");
            prop.parameters["id"] = id;
            prop.parameters[param] = (yoyo % 2 == 1 && repeat == 0) ? Param(b, "from") : Param(b, "to");
            m_system.Record(id, prop, CLayerSystem::RECORD_MERGE);
        } else {
            m_system.Record(id, b, CLayerSystem::RECORD_APPEND);
        }
        // True only when the script waits for this tween.
        return sync;
    }

    // A '~' id finishes the tweens of that message layer; any other id finishes those of its
    // layer.
    bool Lytweendel(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        if (!id.empty() && id[0] == '~') {
            m_system.FinishMessageLayerTweens(id.substr(1));
            return false;
        }
        std::shared_ptr<CVelmoraLayer> node = m_system.FindLayer(id);
        if (!node) {
            LogLayerNotFound(m_engine, b, id);
            return false;
        }
        node->FinishTweens();
        return false;
    }

private:
    CVelmora& m_engine;
    CLayerSystem& m_system;
    const CTweenQueue* m_fullSetNoted = nullptr; // the open set whose limit was reported
};

} // namespace

// The lytween and lytweendel handlers share one CTweenTags; tweenset and /tweenset only open and
// close the layer system's set.
void RegisterTweenTags(CVelmora& engine, CLayerSystem& system) {
    auto tags = std::make_shared<CTweenTags>(engine, system);
    CLayerSystem* layers = &system;
    engine.SetHandler("lytween", [tags](CScriptBlock& b, bool) { return tags->Lytween(b); });
    engine.SetHandler("lytweendel", [tags](CScriptBlock& b, bool) { return tags->Lytweendel(b); });
    engine.SetHandler("tweenset", [layers](CScriptBlock&, bool) {
        layers->OpenTweenSet();
        return false;
    });
    engine.SetHandler("/tweenset", [layers](CScriptBlock&, bool) {
        layers->CloseTweenSet();
        return false;
    });
}

} // namespace layertags
} // namespace velmora
