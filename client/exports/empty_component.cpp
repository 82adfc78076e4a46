// empty_component.cpp - a component library of the client that carries no
// entry point: it only has to be loadable.
extern "C" __attribute__((visibility("default"))) int nuv_component_present(void) {
    return 1;
}
