/*
 * Points the storage at the configuration file and loads the options from it, turning a parse or
 * read error into a returned fault.
 */
#include "settings/OptionsLoader.h"

#include "settings/ConfigStorage.h"

LoadedOptions LoadOptions(ConfigStorage &storage, const std::string &fileName,
                          ConfigFileNaming naming)
{
    LoadedOptions loaded;
    try {
        if (naming == ConfigFileNaming::Exact)
            storage.setExactFileName(fileName);
        else
            storage.setFileName(fileName);
    } catch (const ConfigParseError &e) {
        // The storage keeps the elements completed before the fault: they are used.
        loaded.fault = ConfigFault {ConfigFault::Kind::Damaged, e.what(),
                                    storage.valueExists(loaded.options.Section)};
    } catch (const ConfigReadError &e) {
        loaded.fault = ConfigFault {ConfigFault::Kind::Unreadable, e.what()};
    }
    // Stands after the try block, so it runs after a caught fault as well as after a clean read.
    loaded.options.Load(storage);
    return loaded;
}
