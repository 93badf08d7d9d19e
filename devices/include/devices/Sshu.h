#pragma once
// The stepper-motor kinetics unit (S-SHU): a stopped-flow unit whose drive
// syringes 1..4 and the AutoStop syringe (drive 5) are moved by stepper
// motors. The operations follow the sample-handling family's; the
// description of the syringes (names, solutions, volumes, shot volumes,
// mixing ratio, speeds) is the SSHU data holder's. No such unit is built in
// this system, so g_SSHU stays null; the panes are written against this
// interface.
//
// Drive masks carry drive n in bit n-1. In the drive flags bit 1 and bit 2
// also mark syringe 2 or syringe 3 as drive 1's partner.

#include "devices/Kshu.h"
#include "devices/Shu.h"

class SSHUDevice : public SHU, public SSHU {
public:
    ~SSHUDevice() override;

    // bool IsBusy() of the family: a drive still moves.
    virtual ResultCode PrepareDrive() = 0;
    // rc::kShuEmpty (0x10270100) when the drive syringes are empty.
    virtual ResultCode StartDrive() = 0;
    // Syringe 1..4, or 0 for all of them.
    virtual ResultCode Fill(int syringe) = 0;
    virtual ResultCode Empty(int syringe) = 0;
    virtual ResultCode Waste() = 0;
    virtual ResultCode GetDriveFlags(uint32_t* flags) = 0;
    virtual ResultCode SetDriveEnables(uint32_t mask, int32_t apply) = 0;
    virtual ResultCode InitialiseDrive(int drive) = 0; // drives 1..4
    virtual ResultCode InitialiseAutoStop() = 0;       // drive 5
    // ul per ms.
    virtual double GetNominalDriveSpeed(int syringe) = 0;
    virtual ResultCode SetDriveSpeed(int syringe, double ulPerMs) = 0;
    // Drive motor 1..3: acceleration, deceleration, slew and total time, ms.
    virtual ResultCode GetDriveProfile(int motor, double* accel, double* decel, double* slew,
                                       double* total) = 0;
    virtual double GetDriveTime(int syringe) = 0; // ms
    // Makes the syringe's drive last the given time (ms): the motor profile,
    // then the end of the drive.
    virtual ResultCode SetDriveTime(int syringe, double ms) = 0;
    virtual ResultCode SetDriveEndTime(int syringe, double ms) = 0;

    using SSHU::RegisterCallback;
    using SSHU::UnregisterCallback;
};
