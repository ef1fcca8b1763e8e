/* Gathers the writable data of the simulated machine (the driver, the
   simulated kernel, the bus and the board models) into one section, so that
   kernel_dispatch_fuzz can save it once the machine is booted and put it
   back after each input (tests/machinesnap.cpp). Added to the default
   script of the fuzz build's link. */
SECTIONS
{
  hrl_machine_state : ALIGN(64)
  {
    hrl_machine_state_begin = .;
    *libhrl_kernel.a:*(.data .data.* .bss .bss.* COMMON)
    *libhrl_km.a:*(.data .data.* .bss .bss.* COMMON)
    *libhrl_simbus.a:*(.data .data.* .bss .bss.* COMMON)
    *libhrl_simunits.a:*(.data .data.* .bss .bss.* COMMON)
    *libhrl_simpcidsp.a:*(.data .data.* .bss .bss.* COMMON)
    *libhrl_simdsprun.a:*(.data .data.* .bss .bss.* COMMON)
    . = ALIGN(64);
    hrl_machine_state_end = .;
  }
}
INSERT AFTER .bss;
