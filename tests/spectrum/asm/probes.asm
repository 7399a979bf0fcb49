; Timing probes run on the machine (any ROM: the code stays in RAM). The
; harness logs each OUT to port 01h, an odd port the machine ignores, with
; the cycle it happens in, and starts the parts below where it needs them.
        org 8000h

; Frame length: interrupts in mode 2 taken from HALT; the service routine
; reports at its start.
frames: ld sp, 0FE00h
        ld a, high vector
        ld i, a
        im 2
        ei
f_loop: halt
        jr f_loop

isr:    out (01h), a
        ei
        reti

; The interrupt window: entered with interrupts off at a chosen T-state of
; the frame; the request can only be taken after the NOP that follows EI.
window: ei
        nop
        di
w_stop: jr w_stop

; Interrupt acceptance: EI, then LD A,(nn) of 13 T-states, then NOPs of 4:
; entered so that the LD ends at a chosen T-state around the frame start.
accept: ei
        ld a, (8000h)
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        di
        jr w_stop

; From HALT: EI, then HALT, whose no-op fetches end every 4 T-states.
haccept: ei
        halt
        di
        jr w_stop

; A border change: OUT (FEh),A, whose I/O cycle begins 7 T-states in.
border: out (0FEh), a
        jr w_stop

; The floating bus: IN A,(0FFh), entered with A = 0 (no I/O contention),
; reads 8 T-states in; the byte goes out to port 01h.
flbus:  in a, (0FFh)
        out (01h), a
        jr w_stop

; One round of 16 T-states (uncontended), counted in HL; the harness copies
; it into contended memory too.
count:  inc hl
        jp count
count_end:

        org 0FEFFh
vector: dw isr
