// An instrument kind: a discovery front end that knows which models of one kind of
// instrument the framework drives, keeps only those in its list after each scan, and
// makes the driver for a discovered resource. All ten kinds are this one template; a
// kind is its driver interface (Base), its two error texts and its model table.
//
// Declaring a kind (header beside this one, e.g. framework/instruments/ArbInstrument.h):
//
//     #include "framework/instruments/InstrumentKind.h"
//     #include "framework/instruments/generators/VisaArbBase.h"
//
//     namespace Vyr {
//     /// Function and arbitrary generators, handed out as VisaArbBase.
//     class ArbInstrument : public InstrumentKind<ArbInstrument, VisaArbBase>
//     {
//     public:
//         ArbInstrument();
//     };
//     }
//
// and its table in the source (rows in registration order; one driver may take several
// model texts, each registered exactly as written):
//
//     #include "framework/instruments/generators/Hp33120.h" // ... every driver of the table
//
//     Vyr::ArbInstrument::ArbInstrument()
//         : InstrumentKind("No Arbs detected", "Invalid Arb specified",
//                          Table()
//                              .Add<Hp33120>({"33120A"})
//                              .Add<Hp33220>({"33220A"})
//                              .Add<RigolDG9xx>({"DG800", "DG812", "DG822"}))
//     {
//     }
//
// A driver class needs a default constructor and Base as a public base. A kind is
// declared once its interface exists, with the rows of the drivers that exist; later
// drivers add their rows. The ten kinds (interface; nothing discovered; not usable):
//     ArbInstrument        VisaArbBase          "No Arbs detected"   "Invalid Arb specified"
//     RfArbInstrument      VisaRfArbBase        "No RfArbs detected" "Invalid RfArb specified"
//     DvmInstrument        VisaDvmBase          "No Dvms detected"   "Invalid Dvm specified"
//     CounterInstrument    VisaCounterBase      "No Counters detected"
//                                               "Invalid Counter specified"
//     AttenuatorInstrument VisaAttenuatorBase   "No Attenuators detected"
//                                               "Invalid Attenuator specified"
//     PowerMeterInstrument VisaPowerMeterBase   "No power meters detected"
//                                               "Invalid power meter specified"
//     DaqInstrument        VisaDaqBase          "No Daqs detected"   "Invalid Daq specified"
//     SpectrumInstrument   VisaSpectrumBase     "No spectrum analyzers detected"
//                                               "Invalid spectrum analyzer specified"
//     MuxInstrument        VisaMuxBase          "No multiplexers detected"
//                                               "Invalid multiplexer specified"
//     DelayLineInstrument  VisaDelayLineBase    "No delay lines detected"
//                                               "Invalid delay line specified"
//
// Using a kind (on the GUI thread):
//
//     Vyr::ArbInstrument* arbs = Vyr::ArbInstrument::Instance();
//     arbs->scanCompleteOutput.Connect(this, &Window::OnScanDone);
//     arbs->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // OnScanDone: the list holds only this kind's instruments
//     std::unique_ptr<Vyr::VisaArbBase> arb(arbs->GetDriver(index)); // the caller owns it
//     arb->Open();                                                   // then test IsOpen()
//
// Errors: nothing discovered and a resource that is not among the kind's resources throw
// Vyr::Exception with the kind's texts; a model without a driver (also one that only
// contains a registered text) throws Poco::NotFoundException with the model text;
// registering a model twice throws Poco::ExistsException.
//
// Lifetime: Instance() makes the process-wide object on first use under the kind's own
// lock (first call on the GUI thread: the front end's outputs are made there) and it is
// deleted at exit; a kind may also be made as a plain object (tests do). Scanning,
// registration and GetDriver belong on the GUI thread; the factory has its own lock.
#pragma once

#include "framework/core/Exception.h"
#include "framework/instruments/VisaInstrument.h"

#include <Poco/DynamicFactory.h>
#include <Poco/Exception.h>
#include <Poco/Instantiator.h>
#include <Poco/Mutex.h>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Vyr {

/// The model table of a kind: model texts in registration order, each with a maker of
/// the instantiator of its driver class.
template <class Base> class KindModelTable
{
public:
    using Instantiator = Poco::AbstractInstantiator<Base>;

    struct Row
    {
        std::string model;
        Instantiator* (*make)();
    };

    /// One row per text, all creating Driver.
    template <class Driver> KindModelTable& Add(std::initializer_list<const char*> modelTexts)
    {
        for (const char* m : modelTexts)
            rows.push_back(Row{m, &MakeInstantiator<Driver>});
        return *this;
    }

    const std::vector<Row>& Rows() const { return rows; }

private:
    template <class Driver> static Instantiator* MakeInstantiator()
    {
        return new Poco::Instantiator<Driver, Base>;
    }

    std::vector<Row> rows;
};

template <class Kind, class Base> class InstrumentKind : public VisaInstrument
{
public:
    using Table = KindModelTable<Base>;
    using Instantiator = typename Table::Instantiator;

    /// The process-wide object, made under the kind's lock on the first call.
    static Kind* Instance()
    {
        Poco::FastMutex::ScopedLock lock(InstanceMutex());
        if (instance == nullptr) {
            instance = new Kind;
            // Registered after construction, so the exit list deletes the kind before
            // anything its construction set up for the first time (the VISA layer).
            std::atexit(&DestroyInstance);
        }
        return instance;
    }

    /// Registers the whole table in order and keeps only the scan's resources whose
    /// model contains one of its texts (ASCII case ignored).
    void RegisterModels() override
    {
        for (const typename Table::Row& row : table.Rows())
            AddModel(row.model, row.make());
        scpi.FilterResources(models, "");
    }

    /// Removes every registered model from the factory, in registration order.
    void UnregisterModels() override
    {
        for (const std::string& model : models)
            factory.unregisterClass(model);
    }

    /// Registers the instantiator (owned by the factory from here on, also when the
    /// model is present already: Poco::ExistsException) and lists the model. The list
    /// only takes models the factory took, so it never names one twice.
    void AddModel(const std::string& model, Instantiator* instantiator)
    {
        factory.registerClass(model, instantiator);
        models.Append(model);
    }

    /// A new driver for the resource, its list reduced to the resource's model and
    /// serial (resource index 0 selects it). The caller owns the driver.
    Base* GetDriver(const ResourceRecord& resource)
    {
        const std::vector<ResourceRecord> list = scpi.CopyResources();
        if (list.empty())
            throw Exception(nothingDiscoveredText);
        std::unique_ptr<Base> driver(factory.createInstance(resource.model));
        driver->SetResources(list);
        driver->SelectResource(resource);
        if (driver->CopyResources().empty())
            throw Exception(notUsableText);
        return driver.release();
    }

    /// GetDriver of the index-th listed resource; an index outside the list is a resource
    /// that is not usable.
    Base* GetDriver(std::size_t index)
    {
        const std::vector<ResourceRecord> list = scpi.CopyResources();
        if (list.empty())
            throw Exception(nothingDiscoveredText);
        if (index >= list.size())
            throw Exception(notUsableText);
        return GetDriver(list[index]);
    }

    /// Whether the factory holds a driver for exactly this model text.
    bool IsRegistered(const std::string& model) const { return factory.isClass(model); }

    const std::string& NothingDiscoveredText() const { return nothingDiscoveredText; }
    const std::string& NotUsableText() const { return notUsableText; }

protected:
    InstrumentKind(const char* nothingDiscovered, const char* notUsable, const Table& models)
        : nothingDiscoveredText(nothingDiscovered), notUsableText(notUsable), table(models)
    {
    }

    Poco::DynamicFactory<Base> factory;

private:
    static Poco::FastMutex& InstanceMutex()
    {
        static Poco::FastMutex mutex;
        return mutex;
    }

    static void DestroyInstance()
    {
        Poco::FastMutex::ScopedLock lock(InstanceMutex());
        delete instance;
        instance = nullptr;
    }

    static inline Kind* instance = nullptr;

    const std::string nothingDiscoveredText;
    const std::string notUsableText;
    const Table table;
};

} // namespace Vyr
