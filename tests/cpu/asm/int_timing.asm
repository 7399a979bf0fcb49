; Interrupt acceptance in each mode from HALT. Each round marks its start
; with OUT (10h); the HALT begins 11 cycles after that OUT and then fetches
; no-ops of 4 cycles each. The harness raises INT at a chosen cycle and
; reads when the service routine's OUT (20h) starts.
        org 8000h
start:  ld sp, 0F000h
        ld hl, stub             ; the mode 0 and 1 routine at 0038h
        ld de, 0038h
        ld bc, stub_end - stub
        ldir
        ld a, high vector
        ld i, a
        im 0                    ; the bus holds FFh: RST 38h
        call wait
        im 1
        call wait
        im 2
        call wait
        di
done:   halt

wait:   ei
        out (10h), a            ; 11
halt_at: halt                   ; 4, then 4 per no-op fetch
after:  ret

isr:    out (20h), a
        ret
stub:   out (20h), a
        ret
stub_end:

        org 81FFh
vector: dw isr
