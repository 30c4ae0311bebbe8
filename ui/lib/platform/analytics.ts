// The page's analytics client, started when the module loads with the addresses of the service settings.
import { createAnalyticsClient } from './analytics-client';
import { HttpClient } from './http';
import { services } from './settings';

export const AnalyticsClient = createAnalyticsClient({
	host: services.analyticsHost,
	key: services.analyticsKey,
	http: HttpClient
});

AnalyticsClient.captureUnhandled();
