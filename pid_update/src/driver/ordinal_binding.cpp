#include "ordinal_binding.h"

#include "d2xx_api.h"

namespace {

// Each operation's function, of the type its declaration gives it. (A name
// in parentheses would be no name.)
struct d2xx_functions {
// NOLINTBEGIN(bugprone-macro-parentheses)
#define D2XX_OPERATION(name, ordinal, parameters, arguments) decltype(&::name) name;
#include "d2xx_operations.def"
    // NOLINTEND(bugprone-macro-parentheses)
};

// Sets `function` to the export at `ordinal`; false when there is none.
template <typename Function> bool bind(library_loader &loader, unsigned ordinal, Function &function)
{
    // The address was exported as this operation; void (*)() converts back exactly.
    function = reinterpret_cast<Function>(loader.function_at(ordinal));
    return function != nullptr;
}

// Every operation at the vendor's ordinal for it, stopping at the first missing.
bool bind_all(library_loader &loader, d2xx_functions &functions)
{
    bool bound = true;
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    bound = bound && bind(loader, ordinal, functions.name);
#include "d2xx_operations.def"
    return bound;
}

class ordinal_d2xx_port final : public ftdi_port {
public:
    d2xx_functions functions{};

#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    FT_STATUS name parameters override                                                             \
    {                                                                                              \
        return functions.name arguments;                                                           \
    }
#include "d2xx_operations.def"
};

}  // namespace

driver_binding bind_by_ordinal(library_loader &loader)
{
    unsigned long error_code = 0;
    const driver_load_failure failure = loader.load(error_code);
    if (failure != driver_load_failure::NONE) {
        return {nullptr, failure, error_code};
    }
    static ordinal_d2xx_port port;
    d2xx_functions functions{};
    if (!bind_all(loader, functions)) {
        return {nullptr, driver_load_failure::TOO_OLD, 0};
    }
    port.functions = functions;
    return {&port, driver_load_failure::NONE, 0};
}
