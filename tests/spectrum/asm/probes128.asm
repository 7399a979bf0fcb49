; Probes for the 128K (any ROM: the code stays in bank 2). The harness logs
; each OUT to port 03h with the cycle it happens in: on the 128K an OUT to
; port 01h would page (A15 = 0, A1 = 0), so the log port has A1 and A0 set.
; The harness starts the parts below where it needs them, with interrupts
; off and the CPU looping at w_stop.
        org 8000h

w_stop: jr w_stop

; The interrupt window: EI at a chosen T-state of the frame, then a NOP;
; the request can only be taken at the NOP's end.
window: ei
        nop
        di
        jr w_stop

; Paging: OUT (C),A with BC = the port, then the byte at C000h (each bank
; holds its number there) goes to the log.
page:   out (c), a
        ld a, (0C000h)
        out (03h), a
        jr w_stop

; Paging twice: the second write meets the lock of the first.
lock:   out (c), a
        ld a, 3
        out (c), a
        ld a, (0C000h)
        out (03h), a
        jr w_stop

; Aliasing: a byte stored through C000h (bank 2 or 5 paged in) is read
; back at 8000h and 4000h (offset 3010h, clear of this code).
alias:  ld a, 0A5h
        ld (0F010h), a
        ld a, (0B010h)
        out (03h), a
        ld a, (7010h)
        out (03h), a
        jr w_stop

; One memory read at a chosen T-state: LD A,(HL) reads 4 T-states after
; its fetch; the OUT's time shows the delay met.
rdmem:  ld a, (hl)
        out (03h), a
        jr w_stop

; I/O contention and the floating bus: IN A,(C) with BC = the port; the
; byte read and the time of the OUT show both.
ioin:   in a, (c)
        out (03h), a
        jr w_stop

; The floating bus with A = 0: IN A,(FFh) reads port 00FFh 8 T-states in.
flbus:  in a, (0FFh)
        out (03h), a
        jr w_stop

; A screen switch: OUT (C),A at a chosen T-state of the frame.
screen: out (c), a
        jr w_stop

; One round of 16 T-states when uncontended, counted in HL; the harness
; copies it to C000h and pages each bank in under it.
count:  inc hl
        jp count
count_end:
