#pragma once
// The application's model and the classes of its entities.

#include "platform/foundation/error.h"
#include "platform/store/model.h"

#include <QString>

#include <memory>

// The model version the application's stores are made and opened with.
inline const QString kTVKCurrentModelVersion = QStringLiteral("Tarvek 3M7");

// Registers the class of every entity of the model (TVKProduct for "TVKProduct", …),
// so that contexts make objects of those classes. Once per process; safe to call
// from any thread, any number of times.
void registerTarvekEntityClasses();

// The current model, loaded once and shared (a model is never changed after loading),
// with the entity classes registered. Null with an error when the model file cannot
// be read; a later call tries again.
std::shared_ptr<const platform::store::ManagedObjectModel> tvk_currentManagedObjectModel(platform::Error* error = nullptr);
