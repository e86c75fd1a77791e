/* Linkage of the component ABIs: what a component library marks as exported.
 * Included by the component headers; a library never needs it directly. */
#ifndef PINDREL_COMPONENT_EXPORT_H_
#define PINDREL_COMPONENT_EXPORT_H_

#ifdef __cplusplus
#define PINDREL_COMPONENT_EXTERN_C extern "C"
#else
#define PINDREL_COMPONENT_EXTERN_C
#endif

/* Every routine of a component ABI has C linkage and default visibility, so that a library
 * built with -fvisibility=hidden still exports it under its plain name. */
#define PINDREL_COMPONENT_API PINDREL_COMPONENT_EXTERN_C __attribute__((visibility("default")))

#endif /* PINDREL_COMPONENT_EXPORT_H_ */
